#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "service/Records.h"
#include "stretch/Matching.h"
#include "stretch/MusicalKey.h"
#include "stretch/StretchRender.h"
#include "ui/PreviewPlayer.h"

class ApiClient;

// The sounds page's sync controls: the "Sync" toggle, the tempo field used when no host gives a
// tempo (the standalone app), and the project's key. The toggle and the key are kept in the
// settings ("sync", "project_key"), which every window of the process shares: a change made in
// one shows in the others. Also answers how a sound is matched to them.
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

    // The tempo field shows the pack's tempo again (a new pack shown).
    void setPackTempo (const juce::String& bpm);
    double fieldTempo() const;
    // Shows the tempo field only while the host gives no tempo.
    void showHostTime (const PreviewPlayer::HostTime& time);

    // The tempo loops are matched to: the host's when it gives one, else the field's.
    double tempo (const PreviewPlayer::HostTime& time) const;

    // The sound's key: its own when it reads, else its pack's; invalid when neither does.
    static MusicalKey keyOf (const Pack& pack, const Sound& sound);
    // The rules of matching as the controls and the host's time stand now (see Matching), which
    // the next four apply.
    Matching matching (const PreviewPlayer::HostTime& time) const;
    // The shortest move into the project's key; 0 with the key off or an unreadable key.
    int semitonesFor (const Pack& pack, const Sound& sound) const;
    // Whether the sound plays in time with the host: sync on, a loop (a tempo above 0), a tempo.
    bool playsInTime (const Sound& sound, const PreviewPlayer::HostTime& time) const;
    // What a sound's preview and drag are matched to.
    Stretch::Target targetFor (const Pack& pack, const Sound& sound, const PreviewPlayer::HostTime& time) const;
    // The matched copy a drag carries; an invalid File when the sound goes out as it is.
    juce::File copyFor (const Pack& pack, const Sound& sound, const PreviewPlayer::HostTime& time) const;

    void resized() override;

    juce::ToggleButton syncButton;
    juce::Label tempoField;
    juce::ComboBox keyBox;

private:
    ApiClient& api;
    juce::PropertiesFile& settings;

    // The settings changed (here or in another window): the toggle and the key follow them.
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    double packTempo = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SyncBar)
};
