#pragma once

#include <juce_core/juce_core.h>

// A musical key as the service spells it ("Am", "C#m", "Eb major", "F# minor"...), and the
// shortest move from one key to another.
struct MusicalKey
{
    int tonic = -1;        // pitch class, 0 = C ... 11 = B; -1 when the spelling was not understood
    bool minor = false;

    bool isValid() const noexcept { return tonic >= 0; }
    bool operator== (const MusicalKey& other) const noexcept { return tonic == other.tonic && minor == other.minor; }
    bool operator!= (const MusicalKey& other) const noexcept { return ! operator== (other); }

    // An invalid key for anything that is not a note letter (A to G, any case), an optional sharp
    // or flat ("#", "b", "♯", "♭") and an optional mode: "m", "min", "minor", "moll", "mineur"
    // for minor; nothing, "M", "maj", "major", "dur", "majeur" for major. "null", empty texts and
    // French note names are invalid.
    static MusicalKey parse (const juce::String& spelling);

    // The key's short name, sharps for the black keys except Eb and Bb: "C", "F#", "Bb", "Am",
    // "C#m", "Ebm".
    juce::String name() const;

    // The pitch class of the major key that shares this key's notes (A minor gives C).
    int relativeMajor() const noexcept { return minor ? (tonic + 3) % 12 : tonic; }

    // The shortest transposition, in semitones from -6 to +6, that puts music in this key into the
    // target key; relative keys count as the same key (Am into C is 0). A tritone goes down (-6).
    // 0 when either key is invalid.
    int semitonesTo (const MusicalKey& target) const noexcept;

    // This key moved by a number of semitones, in the same mode.
    MusicalKey transposed (int semitones) const noexcept;

    // The 24 keys in the order a project-key menu lists them: C, Cm, C#, C#m ... B, Bm.
    static juce::Array<MusicalKey> all();

    // "+2", "−3" (with a minus sign, U+2212), or an empty text for 0.
    static juce::String intervalText (int semitones);
};
