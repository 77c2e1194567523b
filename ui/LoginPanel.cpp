#include "ui/LoginPanel.h"
#include "ui/Theme.h"
#include "service/ApiClient.h"

LoginPanel::LoginPanel (ApiClient& client, std::function<void()> signedIn)
    : api (client), onSignedIn (std::move (signedIn))
{
}

LoginPanel::~LoginPanel() = default;

void LoginPanel::paint (juce::Graphics& g)
{
    g.fillAll (Theme::bg.withAlpha (0.92f));
    const auto card = getLocalBounds().withSizeKeepingCentre (juce::jmin (420, getWidth() - 40), 300);
    g.setColour (Theme::panel);
    g.fillRoundedRectangle (card.toFloat(), 12.0f);
    g.setColour (Theme::text);
    g.setFont (juce::Font (20.0f, juce::Font::bold));
    g.drawText (Lang::pick ("Your vocal library", "Ta biblioth\xc3\xa8que vocale"), card.withTrimmedTop (30).withHeight (28),
                juce::Justification::centred);
}
