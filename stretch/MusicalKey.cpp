/*
 * Reads key spellings into a pitch class and a mode, and does the arithmetic between keys modulo
 * 12. Parsing works through the text from the left: letter, accidental, then mode. Whatever it
 * rejects becomes the default key with tonic -1, which naming, comparing and transposing check for
 * before using the tonic.
 */
#include "stretch/MusicalKey.h"

MusicalKey MusicalKey::parse (const juce::String& spelling)
{
    auto text = spelling.trim();
    if (text.isEmpty())
        return {};

    // Semitones above C, indexed by distance from 'A'.
    static constexpr int letters[] = { 9, 11, 0, 2, 4, 5, 7 };   // A B C D E F G
    const auto letter = juce::CharacterFunctions::toUpperCase (text[0]);
    if (letter < 'A' || letter > 'G')
        return {};

    auto tonic = letters[letter - 'A'];
    text = text.substring (1);

    // One accidental, straight after the letter.
    if (text.startsWithChar ('#') || text.startsWith (juce::String::fromUTF8 ("\xe2\x99\xaf")))
    {
        tonic += 1;
        text = text.substring (1);
    }
    else if (text.startsWith (juce::String::fromUTF8 ("\xe2\x99\xad")))
    {
        // A flat adds 11 instead of taking 1, so the sum is never negative before the modulo: Cb
        // gives 0 + 11 = 11, which is B.
        tonic += 11;
        text = text.substring (1);
    }
    else if (text.startsWithChar ('b'))
    {
        // No mode word starts with a lower-case b: "Bb", "Ebm", "Eb minor".
        tonic += 11;
        text = text.substring (1);
    }

    const auto mode = text.trim();
    static const char* const minorWords[] = { "m", "min", "minor", "moll", "mineur" };
    static const char* const majorWords[] = { "", "M", "maj", "major", "dur", "majeur" };

    MusicalKey key;
    key.tonic = tonic % 12;

    // One-letter words must match in exact case, since "m" is minor and "M" major; longer words
    // match in any case.
    for (auto* word : minorWords)
        if (mode == word || (juce::String (word).length() > 1 && mode.equalsIgnoreCase (word)))
        {
            key.minor = true;
            return key;
        }

    for (auto* word : majorWords)
        if (mode == word || (juce::String (word).length() > 1 && mode.equalsIgnoreCase (word)))
            return key;

    // An unknown mode rejects the whole spelling: "Do" reads as D, then fails on "o".
    return {};
}

juce::String MusicalKey::name() const
{
    if (! isValid())
        return {};

    static const char* const names[] = { "C", "C#", "D", "Eb", "E", "F", "F#", "G", "G#", "A", "Bb", "B" };
    return juce::String (names[tonic]) + (minor ? "m" : "");
}

int MusicalKey::semitonesTo (const MusicalKey& target) const noexcept
{
    if (! isValid() || ! target.isValid())
        return 0;

    // Moving a key's relative major moves the whole key: compare the two major centres.
    auto shift = ((target.relativeMajor() - relativeMajor()) % 12 + 12) % 12;   // 0 ... 11
    // C to G is 7 up, so it becomes 5 down.
    if (shift >= 6)
        shift -= 12;                                                              // -6 ... 5
    return shift;
}

MusicalKey MusicalKey::transposed (int semitones) const noexcept
{
    if (! isValid())
        return {};

    MusicalKey key = *this;
    // The remainder of a negative number is negative in C++, hence the added 12: C moved by -1
    // gives -1, then 11.
    key.tonic = ((tonic + semitones) % 12 + 12) % 12;
    return key;
}

juce::Array<MusicalKey> MusicalKey::all()
{
    juce::Array<MusicalKey> keys;
    for (int tonic = 0; tonic < 12; ++tonic)
        for (auto minor : { false, true })
            keys.add ({ tonic, minor });
    return keys;
}

juce::String MusicalKey::intervalText (int semitones)
{
    if (semitones == 0)
        return {};
    return (semitones > 0 ? juce::String ("+") : juce::String::fromUTF8 ("\xe2\x88\x92")) + juce::String (std::abs (semitones));
}
