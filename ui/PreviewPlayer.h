#pragma once

#include <juce_core/juce_core.h>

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
};
