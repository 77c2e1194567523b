/*
 * Keeps a button and one named setting in step both ways: a click is written and saved at once,
 * and a change the settings broadcast is read back into the button.
 */
#include "ui/SettingToggle.h"

SettingToggle::SettingToggle (juce::PropertiesFile& shared, const juce::String& settingName, bool defaultValue)
    : settings (shared), name (settingName), byDefault (defaultValue)
{
    setToggleState (settings.getBoolValue (name, byDefault), juce::dontSendNotification);
    settings.addChangeListener (this);
}

SettingToggle::~SettingToggle()
{
    settings.removeChangeListener (this);
}

void SettingToggle::clicked()
{
    settings.setValue (name, getToggleState());
    settings.saveIfNeeded();
    if (onChange != nullptr)
        onChange();
}

void SettingToggle::changeListenerCallback (juce::ChangeBroadcaster*)
{
    const auto on = settings.getBoolValue (name, byDefault);
    // The broadcast also follows this toggle's own click; equal states stop here, so onChange does
    // not run twice.
    if (on == getToggleState())
        return;
    setToggleState (on, juce::dontSendNotification);
    if (onChange != nullptr)
        onChange();
}
