#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "service/Records.h"
#include "stretch/MusicalKey.h"
#include "stretch/StretchRender.h"
#include "ui/PreviewPlayer.h"

class ApiClient;

// The sounds page's sync controls: the "Sync" toggle, the tempo field used when no host gives a
// tempo (the standalone app), and the project's key. The toggle and the key are kept in the
// settings ("sync", "project_key"), which every window of the process shares: a change made in
// one shows in the others. The page hands them to its PreviewController, which answers how a
// sound is matched to them.
class SyncBar : public juce::Component,
                private juce::ChangeListener
{
public:
    // The toggle and key start as the client's settings keep them.
    explicit SyncBar (ApiClient& api);
    ~SyncBar() override;

    // Any change of the toggle, the tempo or the key.
    std::function<void()> onChange;

    bool isSyncOn() const { return syncButton.getToggleState(); }
    MusicalKey projectKey() const;
    void setSyncOn (bool on);
    void setProjectKey (const MusicalKey& key);

    // The tempo field shows the pack's tempo again (a new pack shown), or, above 0, the tempo typed
    // on it before (the page rebuilt).
    void setPackTempo (const juce::String& bpm, double typed = 0.0);
    double fieldTempo() const;
    // Shows the tempo field only while the host gives no tempo.
    void showHostTime (const PreviewPlayer::HostTime& time);

    void resized() override;

    juce::ToggleButton syncButton;
    juce::Label tempoField;
    juce::ComboBox keyBox;

private:
    juce::PropertiesFile& settings;

    // The settings changed (here or in another window): the toggle and the key follow them.
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    double packTempo = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SyncBar)
};
