#pragma once

#include "service/Session.h"
#include "service/SoundFiles.h"
#include "stretch/MatchedRenders.h"
#include "stretch/Matching.h"
#include "ui/PreviewPlayer.h"

// The preview of one plug-in instance, free of any window: the sound asked for goes from wanted
// (its file on its way) to matched (its render to the host's tempo or the project's key on its
// way) to playing, and the last sound asked for always wins. Its renders are its own: stopping
// them never touches another instance's. The views of the instance ask it to play and stop, and
// show what it says; it outlives them (the editor forgets what still waits when it closes).
// Message thread only.
class PreviewController : private SoundFiles::Listener
{
public:
    using Key = SoundFiles::Key;

    PreviewController (Session& session, PreviewPlayer& player);
    ~PreviewController() override;

    // Why a sound asked for did not play.
    enum class Problem
    {
        needsNetwork,   // offline, and not on disk
        download,       // its download failed (the error says how)
        matching        // its render failed
    };

    struct Listener
    {
        virtual ~Listener() = default;
        // What plays, waits for its file or is being matched changed.
        virtual void previewChanged() {}
        virtual void previewFailed (Problem, const ServiceError&) {}
    };

    void addListener (Listener* listener)       { listeners.add (listener); }
    void removeListener (Listener* listener)    { listeners.remove (listener); }

    // The rules the previews follow: the Sync toggle, the tempo typed for when the host gives
    // none, the project's key (invalid: off). The host's tempo, when it gives one, wins over the
    // typed one.
    void setRules (bool sync, double typedTempo, const MusicalKey& projectKey);
    // The tempo last typed (or the pack's, as the field showed it), kept with the pack it was typed
    // on: a page showing that pack again (a rebuilt view) shows it again; 0 for another pack.
    double typedBpm() const noexcept { return typedTempo; }
    double typedBpmFor (const juce::String& packId) const { return packId == tempoPack ? typedTempo : 0.0; }
    void setTempoPack (const juce::String& packId) { tempoPack = packId; }
    // The shape every sound of this instance is given (reversed, moved in pitch, half or double
    // time), within its ranges. A change renders the sound playing again in its new shape, and
    // the one whose render is on its way too; what is played next follows it.
    void setShape (const Stretch::Shape& shape);
    const Stretch::Shape& shape() const noexcept { return soundShape; }
    Matching matching() const;
    Matching matching (const PreviewPlayer::HostTime& time) const;

    // Plays the sound: at once when its file is on disk and it needs no matching, otherwise once
    // its file and its render are there, unless another sound is asked for meanwhile.
    void play (const Pack& pack, const Sound& sound);
    // Stops what plays and forgets what waits.
    void stop();
    // What waits for its file or its render no longer plays; what plays goes on.
    void forgetPending();
    // The sound's download was stopped: it no longer plays when it arrives.
    void forgetWanted (const Key& key);

    // Called on the views' timer: notices a preview that ended, and renders the playing loop again
    // when the host's tempo has moved from the one it was rendered at: once the tempo has stayed
    // put for settleSeconds, at once when it is farRatio away, or when the device's rate changed.
    // Meanwhile the loop playing follows the host's tempo a little faster or slower, on the bar
    // grid, and the new render takes over from it at a bar line, where the grid says.
    void tick();

    // Whether a loop rendered at renderBpm and renderRate is rendered again for a host at hostBpm
    // and a device at rate, the host's tempo having stayed where it is for steadySeconds.
    static bool needsRender (double renderBpm, double renderRate, double hostBpm, double rate, double steadySeconds) noexcept;
    static constexpr double settleSeconds = 0.5, farRatio = 0.02;

    const Key& playing() const noexcept   { return playingKey; }
    // The sound whose render is on its way, to play when it is there.
    const Key& matchingKey() const noexcept { return matchingSound; }
    // The sound whose file is on its way, to play when it is there.
    const Key& wanted() const noexcept    { return wantedKey; }
    // Whether the sound is the one sounding now.
    bool isPlaying (const Key& key) const { return ! key.isEmpty() && playingKey == key && player.isPreviewPlaying(); }
    // The tempo the playing loop was rendered at, when it plays in the host's time; 0 otherwise.
    double loopTempo() const noexcept     { return loopBpm; }

    PreviewPlayer& player;

private:
    Session& session;
    juce::SharedResourcePointer<MatchedRenders> renders;
    juce::ListenerList<Listener> listeners;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    bool sync = false;
    double typedTempo = 0.0;
    juce::String tempoPack;
    MusicalKey projectKey;
    Stretch::Shape soundShape;

    Key playingKey, matchingSound, wantedKey;
    // The sound playing, and the one whose file is on its way, as asked for.
    SoundFiles::Wanted playingSound, wantedSound;
    double loopBpm = 0.0, loopRate = 0.0;
    // The host's tempo last seen by tick, and since when (milliseconds, and the host's position).
    double seenBpm = 0.0, seenSince = 0.0, seenPpq = 0.0;

    void start (const SoundFiles::Wanted& sound, const juce::File& file, bool takesOver = false);
    void startMatched (const SoundFiles::Wanted& sound, const juce::File& file, const Stretch::Target& target,
                       const PreviewPlayer::HostTime& time, bool takesOver = false);
    void setPlaying (const SoundFiles::Wanted& sound, double bpm, double rate = 0.0);
    void forgetMatching();
    void changed();
    void failed (Problem problem, const ServiceError& error = {});

    // SoundFiles::Listener
    void soundFetched (const Key&, bool ok, const juce::File&, const ServiceError&) override;

    JUCE_DECLARE_NON_COPYABLE (PreviewController)
};
