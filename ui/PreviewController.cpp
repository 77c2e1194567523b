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
    // The sound playing goes on until its new shape takes over from it at a bar line.
    const auto file = session.api.localFileFor (again.pack, again.sound);
    if (file.existsAsFile())
        start (again, file, again.key() == playingKey && player.isPreviewPlaying());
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

void PreviewController::start (const SoundFiles::Wanted& sound, const juce::File& file, bool takesOver)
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

    startMatched (sound, file, target, time, takesOver);
}

void PreviewController::startMatched (const SoundFiles::Wanted& sound, const juce::File& file, const Stretch::Target& target,
                                      const PreviewPlayer::HostTime& time, bool takesOver)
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
    renders->renderPreview (file, target, rate, [this, flag = alive, sound, target, projectBpm, rate, inTime, time, takesOver] (MatchedRenders::Audio audio)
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
        // Played at the rate it was rendered at, whatever the device's is by now; a render of the
        // sound playing takes over from it where the grid says.
        const auto again = takesOver && playingKey == sound.key() && player.isPreviewPlaying();
        if (player.playRender ({ audio, loopLength, projectBpm, rate, target.reverse, again }))
            setPlaying (sound, inTime && time.known ? projectBpm : 0.0, rate);
        changed();
    }, this);
}

void PreviewController::setPlaying (const SoundFiles::Wanted& sound, double bpm, double rate)
{
    playingKey = sound.key();
    playingSound = sound;
    loopBpm = bpm;
    loopRate = rate;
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
    // How long the host's tempo has stayed where it is: by the clock, or by the host's own time
    // while it plays (a host rendering faster or slower than the clock).
    const auto now = juce::Time::getMillisecondCounterHiRes();
    const auto hostPlays = time.playing && time.positionKnown;
    if (time.bpm != seenBpm || (hostPlays && time.ppq < seenPpq))
    {
        seenBpm = time.bpm;
        seenSince = now;
        seenPpq = time.ppq;
    }
    const auto steady = juce::jmax ((now - seenSince) / 1000.0,
                                    hostPlays && time.bpm > 0.0 ? (time.ppq - seenPpq) * 60.0 / time.bpm : 0.0);

    if (loopBpm <= 0.0 || ! time.known || time.bpm <= 0.0 || ! matchingSound.isEmpty()
        || ! needsRender (loopBpm, loopRate, time.bpm, player.previewRate(), steady))
        return;

    const auto file = session.api.localFileFor (playingSound.pack, playingSound.sound);
    if (file.existsAsFile())
        start (playingSound, file, true);
}

bool PreviewController::needsRender (double renderBpm, double renderRate, double hostBpm, double rate, double steadySeconds) noexcept
{
    // Played at another rate than its own, the render is resampled: a new one is made at once.
    if (renderRate > 0.0 && rate > 0.0 && renderRate != rate)
        return true;
    if (renderBpm <= 0.0 || hostBpm <= 0.0 || std::abs (hostBpm - renderBpm) < 0.005)
        return false;
    // Within a few percent the render is played a little faster or slower (its pitch moves with
    // it): a tempo still moving is followed that way until it settles.
    return std::abs (hostBpm / renderBpm - 1.0) >= farRatio || steadySeconds >= settleSeconds;
}

void PreviewController::changed()
{
    listeners.call ([] (Listener& l) { l.previewChanged(); });
}

void PreviewController::failed (Problem problem, const ServiceError& error)
{
    listeners.call ([&] (Listener& l) { l.previewFailed (problem, error); });
}
