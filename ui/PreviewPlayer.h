#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "stretch/StretchRender.h"

#include <memory>

// What the views ask of whoever plays their previews (the plug-in instance, through the host's
// output). Message thread only; nothing here waits for the audio thread.
class PreviewPlayer
{
public:
    virtual ~PreviewPlayer() = default;

    // Starts the file from its beginning; false (and the current preview untouched) when it
    // cannot be read.
    virtual bool playPreview (const juce::File& file) = 0;
    virtual void stopPreview() = 0;

    // Whether a preview is still sounding: false once stopped or once it reached its end.
    virtual bool isPreviewPlaying() const = 0;

    // Position as a fraction of the preview's length; 0 when there is none. Not clamped.
    virtual double previewProgress() const = 0;

    // Linear gain of the previews, 0 to 1.
    virtual float getPreviewGain() const = 0;
    virtual void setPreviewGain (float gain) = 0;

    // The host's tempo, time signature, position (in quarter notes, when positionKnown) and
    // transport, all as of the same block; known is false while no host has told (the standalone
    // app, or before the first block).
    struct HostTime
    {
        double bpm = 0.0;
        int numerator = 4, denominator = 4;
        bool playing = false, known = false;
        double ppq = 0.0;
        bool positionKnown = false;
    };
    virtual HostTime hostTime() const { return {}; }

    // Whether the previews go out through a host's output, the plug-in inside a DAW (not the
    // standalone app): the space bar then stays the host's transport key.
    virtual bool insideHost() const { return false; }

    // The rate the previews play at.
    virtual double previewRate() const { return 44100.0; }

    // Plays audio rendered at previewRate() (possibly still rendering) at bpm in a loop of
    // loopLength samples (cut or filled with silence to it): from the host's next bar line while
    // the host plays, at once otherwise, and on the host's bar grid for as long as it plays. A
    // loop length of 0 plays it once, at once.
    virtual bool playLoop (std::shared_ptr<const Stretch::MatchedAudio> audio, juce::int64 loopLength, double bpm)
    {
        juce::ignoreUnused (audio, loopLength, bpm);
        return false;
    }

    // A render to play as a loop (or once, for a loop length of 0), at the rate it was rendered at
    // (played resampled when the device's rate has changed since). A render that takes over is
    // the sound playing, rendered again (another tempo, another rate): it replaces the loop
    // playing at a bar line, where the grid says, instead of starting from its top.
    struct LoopRender
    {
        std::shared_ptr<const Stretch::MatchedAudio> audio;
        juce::int64 loopLength = 0;
        double bpm = 0.0;
        double rate = 0.0;          // 0: previewRate()
        bool reversed = false;      // its start is the sound's cut end: faded in at every turn
        bool takesOver = false;
    };
    virtual bool playRender (const LoopRender& render) { return playLoop (render.audio, render.loopLength, render.bpm); }
};
