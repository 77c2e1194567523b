#include "ui/StoreDetail.h"
#include "ui/Theme.h"
#include "plugin/PluginProcessor.h"

StoreDetail::StoreDetail (LibraryProcessor& p) : processor (p)
{
    status.setColour (juce::Label::textColourId, Theme::muted);
    status.setFont (juce::Font (12.0f));
    status.setJustificationType (juce::Justification::topLeft);
    licenceBox.setButtonText (Lang::pick ("I accept the licence", "J'accepte la licence"));
    updatesBox.setButtonText (Lang::pick ("Join the divova.tov\xc3\xa9l updates (what this free pack is exchanged for)",
                                          "Je m'inscris aux nouveaut\xc3\xa9s divova.tov\xc3\xa9l (la contrepartie de ce pack gratuit)"));
    for (auto* toggle : { &licenceBox, &updatesBox })
    {
        toggle->setColour (juce::ToggleButton::textColourId, Theme::text);
        toggle->setColour (juce::ToggleButton::tickColourId, Theme::blue);
        addChildComponent (toggle);
    }

    styleButton (actionButton, Theme::blueDark, Theme::bg);
    actionButton.onClick = [this]
    {
        if (pack.owned ? onOpen != nullptr : onBuy != nullptr)
            (pack.owned ? onOpen : onBuy) (pack);
    };
    addChildComponent (actionButton);
    addAndMakeVisible (status);
}

StoreDetail::~StoreDetail() = default;

void StoreDetail::show (const StorePack& p, const juce::Image& image)
{
    pack = p;
    cover = image;
    status.setText ({}, juce::dontSendNotification);
    actionButton.setEnabled (true);
    actionButton.setVisible (pack.id.isNotEmpty());
    actionButton.setButtonText (pack.owned ? Lang::pick ("Open in My library", "Ouvrir dans ma biblioth\xc3\xa8que")
                                : pack.free ? Lang::pick ("Get it free", "Obtenir gratuitement")
                                            : Lang::pick ("Buy  ", "Acheter  ") + euros (pack.currentPrice));
    const auto consent = pack.id.isNotEmpty() && pack.free && ! pack.owned;
    for (auto* toggle : { &licenceBox, &updatesBox })
    {
        toggle->setToggleState (false, juce::dontSendNotification);
        toggle->setVisible (consent);
    }
    resized();
    repaint();
}

void StoreDetail::paint (juce::Graphics& g)
{
    g.fillAll (Theme::panel);
    g.setColour (Theme::line);
    g.fillRect (0, 0, 1, getHeight());

    if (pack.id.isEmpty())
    {
        g.setColour (Theme::muted);
        g.setFont (juce::Font (14.0f));
        g.drawFittedText (Lang::pick ("Pick a pack to see what's inside.", "Choisis un pack pour voir son contenu."),
                          getLocalBounds().reduced (30), juce::Justification::centred, 3);
        return;
    }

    drawCover (g, cover.isValid() ? &cover : nullptr, { 20.0f, 20.0f, 84.0f, 84.0f }, 6.0f);
    g.setColour (Theme::text);
    g.setFont (juce::Font (18.0f, juce::Font::bold));
    g.drawFittedText (pack.name, { 116, 20, getWidth() - 136, 24 }, juce::Justification::centredLeft, 1);
    g.setColour (Theme::muted);
    g.setFont (juce::Font (12.5f));
    g.drawFittedText (pack.tagline.isNotEmpty() ? pack.tagline : pack.contents, { 116, 58, getWidth() - 136, 34 },
                      juce::Justification::topLeft, 2);
}

void StoreDetail::resized()
{
    auto area = getLocalBounds().reduced (20).withTrimmedTop (100);
    actionButton.setBounds (area.removeFromTop (34).removeFromLeft (220));
    area.removeFromTop (10);
    licenceBox.setBounds (area.removeFromTop (24));
    updatesBox.setBounds (area.removeFromTop (24));
    status.setBounds (area.removeFromTop (40));
}
