#include "ui/LibraryLook.h"
#include "ui/Theme.h"

LibraryLook::LibraryLook()
{
    setColour (juce::ComboBox::backgroundColourId, Theme::panel);
    setColour (juce::ComboBox::outlineColourId, Theme::line);
    setColour (juce::ComboBox::textColourId, Theme::text);
    setColour (juce::ComboBox::arrowColourId, Theme::muted);

    setColour (juce::ToggleButton::textColourId, Theme::text);
    setColour (juce::ToggleButton::tickColourId, Theme::blue);
    setColour (juce::ToggleButton::tickDisabledColourId, Theme::line);

    setColour (juce::ListBox::backgroundColourId, Theme::bg);

    setColour (juce::Slider::trackColourId, Theme::blueDark);
    setColour (juce::Slider::thumbColourId, Theme::blue);

    setColour (juce::TableHeaderComponent::backgroundColourId, Theme::panel);
    setColour (juce::TableHeaderComponent::textColourId, Theme::muted);
    setColour (juce::TableHeaderComponent::outlineColourId, Theme::line);
}

LibraryLook::Use::Use (juce::Component& component) : owner (component)
{
    owner.setLookAndFeel (&look.getObject());
}

LibraryLook::Use::~Use()
{
    owner.setLookAndFeel (nullptr);
}
