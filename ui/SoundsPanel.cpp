#include "ui/SoundsPanel.h"
#include "ui/Theme.h"
#include "plugin/PluginProcessor.h"

SoundsPanel::SoundsPanel (LibraryProcessor& p, std::function<void()> expired)
    : processor (p), onSessionExpired (std::move (expired))
{
}

SoundsPanel::~SoundsPanel() = default;

void SoundsPanel::show (const StorePack& p, const juce::Image& image)
{
    pack = p;
    cover = image;
    repaint();
}

void SoundsPanel::applyFilters()
{
    repaint();
}

void SoundsPanel::paint (juce::Graphics& g)
{
    g.fillAll (Theme::panel);
    g.setColour (Theme::line);
    g.fillRect (0, 0, 1, getHeight());

    if (pack.id.isEmpty())
        return;

    drawCover (g, cover.isValid() ? &cover : nullptr, { 20.0f, 20.0f, 64.0f, 64.0f }, 6.0f);
    g.setColour (Theme::text);
    g.setFont (juce::Font (17.0f, juce::Font::bold));
    g.drawFittedText (pack.name, { 96, 24, getWidth() - 116, 24 }, juce::Justification::centredLeft, 1);
}
