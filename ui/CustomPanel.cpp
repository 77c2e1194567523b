#include "ui/CustomPanel.h"
#include "ui/Theme.h"
#include "plugin/PluginProcessor.h"

CustomPanel::CustomPanel (LibraryProcessor& p, std::function<void()> signIn)
    : processor (p), requestSignIn (std::move (signIn))
{
}

CustomPanel::~CustomPanel() = default;

void CustomPanel::refresh()
{
    repaint();
}

void CustomPanel::paint (juce::Graphics& g)
{
    g.fillAll (Theme::bg);
    g.setColour (Theme::line);
    g.fillRect (332, 0, 1, getHeight());
    g.setColour (Theme::muted);
    g.setFont (juce::Font (11.5f, juce::Font::bold));
    g.drawText (Lang::pick ("MY ORDERS", "MES COMMANDES"), 16, 16, 300, 16, juce::Justification::centredLeft);
}
