/*
 * Turns edits of three controls into saved settings and an onChange call. A click on the toggle or
 * a choice of key writes the settings before onChange runs, while the tempo lives only in its
 * field. The settings then notify the bars listening to them, this one included, and a bar that
 * already agrees ignores the message. setSyncOn and setProjectKey take the same route as a user's
 * edit.
 */
#include "ui/SyncBar.h"
#include "ui/LibraryLook.h"
#include "service/ApiClient.h"
#include "ui/Strings.h"
#include "ui/Theme.h"

SyncBar::SyncBar (ApiClient& api) : settings (api.getSettings())
{
    syncButton.setButtonText (tr (Texts::sync));
    syncButton.setTooltip (tr (Texts::syncTip));
    syncButton.setToggleState (settings.getBoolValue ("sync", false), juce::dontSendNotification);
    syncButton.onClick = [this]
    {
        settings.setValue ("sync", syncButton.getToggleState());
        settings.saveIfNeeded();
        if (onChange != nullptr)
            onChange();
    };

    tempoField.setEditable (true);
    tempoField.setJustificationType (juce::Justification::centred);
    tempoField.setTooltip (tr (Texts::tempoTip));
    tempoField.setTitle (tr (Texts::tempoTip));
    tempoField.setColour (juce::Label::backgroundColourId, Theme::panel);
    tempoField.setColour (juce::Label::outlineColourId, Theme::line);
    tempoField.setColour (juce::Label::textColourId, Theme::text);
    // The label makes a new editor each time editing starts, so the limits are set again at each
    // showing.
    tempoField.onEditorShow = [this]
    {
        if (auto* editor = tempoField.getCurrentTextEditor())
            editor->setInputRestrictions (6, "0123456789.");
    };
    tempoField.onTextChange = [this]
    {
        // Only a tempo a producer would use: anything else goes back to the pack's.
        const auto bpm = tempoField.getText().getDoubleValue();
        // 20 and 400 themselves pass; an emptied field reads as 0 and is replaced. The text is
        // corrected before onChange, so a listener calling fieldTempo reads the corrected one.
        if (bpm < 20.0 || bpm > 400.0)
            tempoField.setText (Stretch::tempoText (packTempo), juce::dontSendNotification);
        if (onChange != nullptr)
            onChange();
    };

    keyBox.setTooltip (tr (Texts::projectKeyTip));
    keyBox.setTitle (tr (Texts::projectKey));
    // Id 1 is off and a key has its list index + 2, since a ComboBox keeps id 0 for no selection.
    // The lookups below rely on this offset.
    keyBox.addItem (tr (Texts::keyOff), 1);
    const auto keys = MusicalKey::all();
    for (int i = 0; i < keys.size(); ++i)
        keyBox.addItem (keys[i].name(), i + 2);
    // Done before keyBox.onChange is assigned, so restoring the saved key does not write it back.
    setProjectKey (MusicalKey::parse (settings.getValue ("project_key", {})));
    keyBox.onChange = [this]
    {
        settings.setValue ("project_key", projectKey().name());
        settings.saveIfNeeded();
        if (onChange != nullptr)
            onChange();
    };

    for (juce::Component* c : { (juce::Component*) &syncButton, (juce::Component*) &tempoField, (juce::Component*) &keyBox })
        addAndMakeVisible (c);
    settings.addChangeListener (this);
}

SyncBar::~SyncBar()
{
    settings.removeChangeListener (this);
}

void SyncBar::changeListenerCallback (juce::ChangeBroadcaster*)
{
    const auto on = settings.getBoolValue ("sync", false);
    const auto key = MusicalKey::parse (settings.getValue ("project_key", {}));
    if (on == isSyncOn() && key == projectKey())
        return;

    // Both controls change silently: their handlers would save again and call onChange once each,
    // where one call covers both.
    syncButton.setToggleState (on, juce::dontSendNotification);
    keyBox.setSelectedId (key.isValid() ? MusicalKey::all().indexOf (key) + 2 : 1, juce::dontSendNotification);
    if (onChange != nullptr)
        onChange();
}

MusicalKey SyncBar::projectKey() const
{
    const auto keys = MusicalKey::all();
    // Ids 0 and 1 give -2 and -1, which fail the range test and yield a default key; id 2 gives
    // keys[0].
    const auto index = keyBox.getSelectedId() - 2;
    return juce::isPositiveAndBelow (index, keys.size()) ? keys[index] : MusicalKey();
}

void SyncBar::setSyncOn (bool on)
{
    syncButton.setToggleState (on, juce::sendNotificationSync);
}

void SyncBar::setProjectKey (const MusicalKey& key)
{
    // A valid key absent from the list has index -1, and -1 + 2 = 1 selects off.
    keyBox.setSelectedId (key.isValid() ? MusicalKey::all().indexOf (key) + 2 : 1, juce::sendNotificationSync);
}

void SyncBar::setPackTempo (const juce::String& bpm, double typed)
{
    // With "124" and 130 typed, the field shows 130 but a rejected edit still returns to 124.
    packTempo = bpm.getDoubleValue();
    const auto shown = typed > 0.0 ? typed : packTempo;
    tempoField.setText (shown > 0.0 ? Stretch::tempoText (shown) : juce::String(), juce::dontSendNotification);
}

double SyncBar::fieldTempo() const
{
    return tempoField.getText().getDoubleValue();
}

void SyncBar::showHostTime (const PreviewPlayer::HostTime& time)
{
    // Equal flags mean the field is shown with a known tempo or hidden without one; only then is
    // the layout redone.
    if (tempoField.isVisible() == time.known)
    {
        tempoField.setVisible (! time.known);
        resized();
    }
}

void SyncBar::resized()
{
    // From the right, each control as wide as its text needs.
    auto area = getLocalBounds();
    const auto height = area.getHeight();
    keyBox.setBounds (area.removeFromRight (juce::jmin (area.getWidth(), juce::jmax (110, LibraryLook::comboWidthFor (keyBox, height)))));
    area.removeFromRight (6);
    if (tempoField.isVisible())
    {
        tempoField.setBounds (area.removeFromRight (juce::jmin (area.getWidth(), 48)));
        area.removeFromRight (6);
    }
    syncButton.setBounds (area.removeFromRight (juce::jmin (area.getWidth(), LibraryLook::toggleWidthFor (syncButton.getButtonText(), height))));
}
