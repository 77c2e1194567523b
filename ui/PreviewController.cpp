#include "ui/PreviewController.h"

PreviewController::PreviewController (Session& shared, PreviewPlayer& previews)
    : player (previews), session (shared)
{
    session.files.addListener (this);
}

PreviewController::~PreviewController()
{
    *alive = false;
    renders->cancelPreviews (this);
    session.files.removeListener (this);
}

void PreviewController::setRules (bool syncOn, double tempo, const MusicalKey& key)
{
    sync = syncOn;
    typedTempo = tempo;
    projectKey = key;
}

void PreviewController::setShape (const Stretch::Shape& shape)
{
    const auto clamped = shape.clamped();
    if (clamped == soundShape)
        return;
    soundShape = clamped;

    // The sound being matched is matched again in the new shape (a render under way for the old
    // one stops); else the sound playing is, as when the host's tempo changes. A sound whose file
    // is on its way takes the shape when it arrives.
    SoundFiles::Wanted again;
    if (! matchingSound.isEmpty())
        again = matchingSound == playingKey ? playingSound : wantedSound;
    else if (! playingKey.isEmpty() && player.isPreviewPlaying())
        again = playingSound;
    if (again.key().isEmpty() || (! matchingSound.isEmpty() && again.key() != matchingSound))
        return;

    forgetMatching();
    const auto file = session.api.localFileFor (again.pack, again.sound);
    if (file.existsAsFile())
        start (again, file);
}

Matching PreviewController::matching (const PreviewPlayer::HostTime& time) const
{
    return { sync, time.known && time.bpm > 0.0 ? time.bpm : typedTempo, projectKey, soundShape };
}

Matching PreviewController::matching() const
{
    return matching (player.hostTime());
}

//==============================================================================
void PreviewController::play (const Pack& pack, const Sound& sound)
{
    const SoundFiles::Wanted asked { pack, sound };
    const auto key = asked.key();
    if (key.isEmpty())
        return;

    // The last click wins: a sound still being matched for an earlier one no longer plays.
    if (matchingSound != key)
        forgetMatching();
    wantedKey = key;
    wantedSound = asked;

    auto& files = session.files;
    if (files.isFetching (key))
    {
        // A click moves a queued sound ahead of a selection's.
        files.fetch (asked);
        return changed();
    }

    // Without the service only the files on disk play (as they are, even when their size is not
    // the one listed).
    if (session.isOffline())
    {
        wantedKey = {};
        const auto file = session.api.localFileFor (pack, sound);
        if (file.existsAsFile())
            start (asked, file);
        else
            failed (Problem::needsNetwork);
        return;
    }

    // A good copy on disk is reported at once (soundFetched), before this returns.
    files.fetch (asked);
    changed();
}

void PreviewController::soundFetched (const Key& key, bool ok, const juce::File& file, const ServiceError& error)
{
    if (key.isEmpty() || key != wantedKey)
        return;

    const auto sound = wantedSound;
    wantedKey = {};

    if (ok)
        return start (sound, file);

    changed();
    // Stopped by the user: nothing more is said.
    if (error.kind != ServiceError::Kind::cancelled)
        failed (Problem::download, error);
}

void PreviewController::start (const SoundFiles::Wanted& sound, const juce::File& file)
{
    const auto time = player.hostTime();
    const auto rules = matching (time);
    const auto target = rules.targetFor (sound.pack, sound.sound);

    if (! target.changesSound() && ! rules.playsInTime (sound.sound))
    {
        forgetMatching();
        if (player.playPreview (file))
            setPlaying (sound, 0.0);
        return changed();
    }

    startMatched (sound, file, target, time);
}

void PreviewController::startMatched (const SoundFiles::Wanted& sound, const juce::File& file, const Stretch::Target& target,
                                      const PreviewPlayer::HostTime& time)
{
    // Rendered ahead on a thread of the renders, then played from memory. Asking again while its
    // render runs changes nothing.
    const auto key = sound.key();
    if (matchingSound == key)
        return;
    matchingSound = key;
    changed();

    const auto rate = player.previewRate();
    const auto inTime = matching (time).playsInTime (sound.sound);
    // The loop is rendered at its own tempo (the project's, half or twice it); it plays on the
    // project's grid.
    const auto projectBpm = inTime ? matching (time).bpm : 0.0;
    renders->renderPreview (file, target, rate, [this, flag = alive, sound, projectBpm, rate, inTime, time] (MatchedRenders::Audio audio)
    {
        if (! *flag || matchingSound != sound.key())
            return;
        matchingSound = {};

        if (audio == nullptr)
        {
            changed();
            return failed (Problem::matching);
        }

        // A loop in time takes the whole number of the host's bars that holds its phrase: its
        // bars when they are known, its tail left out.
        const auto loopLength = inTime ? Stretch::loopLength (*audio, projectBpm, time.numerator, time.denominator, rate) : 0;
        if (player.playLoop (audio, loopLength, projectBpm))
            setPlaying (sound, inTime && time.known ? projectBpm : 0.0);
        changed();
    }, this);
}

void PreviewController::setPlaying (const SoundFiles::Wanted& sound, double bpm)
{
    playingKey = sound.key();
    playingSound = sound;
    loopBpm = bpm;
}

void PreviewController::forgetMatching()
{
    if (matchingSound.isEmpty())
        return;
    matchingSound = {};
    renders->cancelPreviews (this);
    changed();
}

void PreviewController::forgetWanted (const Key& key)
{
    if (wantedKey != key || key.isEmpty())
        return;
    wantedKey = {};
    changed();
}

void PreviewController::forgetPending()
{
    wantedKey = {};
    forgetMatching();
}

void PreviewController::stop()
{
    player.stopPreview();
    playingKey = {};
    loopBpm = 0.0;
    wantedKey = {};
    forgetMatching();
    changed();
}

void PreviewController::tick()
{
    if (playingKey.isEmpty())
        return;

    if (! player.isPreviewPlaying())
    {
        playingKey = {};
        loopBpm = 0.0;
        return changed();
    }

    const auto time = player.hostTime();
    if (loopBpm <= 0.0 || ! time.known || time.bpm <= 0.0 || std::abs (time.bpm - loopBpm) < 0.005 || ! matchingSound.isEmpty())
        return;

    const auto file = session.api.localFileFor (playingSound.pack, playingSound.sound);
    if (file.existsAsFile())
        start (playingSound, file);
}

void PreviewController::changed()
{
    listeners.call ([] (Listener& l) { l.previewChanged(); });
}

void PreviewController::failed (Problem problem, const ServiceError& error)
{
    listeners.call ([&] (Listener& l) { l.previewFailed (problem, error); });
}
