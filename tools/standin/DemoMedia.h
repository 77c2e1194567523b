#pragma once

#include "DemoCatalogue.h"

#include <juce_core/juce_core.h>

#include <string>

// The stand-in's media: sound files synthesised on the fly (any byte range, nothing held whole),
// covers drawn as PNG or JPEG, and MP3 extracts encoded with the system's lame.
namespace demo
{
    class SoundSynth
    {
    public:
        explicit SoundSynth (const SoundSpec& sound);

        // Writes up to `maxBytes` bytes of the WAV file starting at byte `offset` into `out`;
        // returns how many were written (0 at the end of the file).
        size_t read (juce::int64 offset, char* out, size_t maxBytes) const;

        juce::int64 size() const { return 44 + sound.frames * 4; }

        // The whole file, for small sounds and for the extract encoder.
        juce::MemoryBlock wholeFile() const;

    private:
        SoundSpec sound;
        double root;
        double beatSeconds;

        float voice (juce::int64 frame) const;
        float dry (juce::int64 frame) const;
        void frameAt (juce::int64 frame, float& left, float& right) const;
        void header (char* out) const;
    };

    // A cover of the pack, 480 x 480, as PNG or JPEG bytes.
    juce::MemoryBlock renderCover (const PackSpec& pack, Cover format);

    // The pack's preview extract as an MP3 file in `folder` (made once, then reused). Returns an
    // invalid File when lame is missing or fails.
    juce::File extractFor (const PackSpec& pack, const juce::File& folder);
}
