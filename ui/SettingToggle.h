#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A toggle kept in the settings every window of the process shares: a click in one window shows
// in the others, and the setting outlives the session.
class SettingToggle : public juce::ToggleButton,
                      private juce::ChangeListener
{
public:
    SettingToggle (juce::PropertiesFile& settings, const juce::String& name, bool byDefault);
    ~SettingToggle() override;

    // The setting changed, by this toggle or another window's.
    std::function<void()> onChange;

private:
    juce::PropertiesFile& settings;
    const juce::String name;
    const bool byDefault;

    using juce::ToggleButton::clicked;
    void clicked() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingToggle)
};
