#pragma once

#include <juce_core/juce_core.h>

#include "service/Records.h"

// The copy of My library kept on this computer, so that it still opens without the network: the
// last listing of the owned packs (with the account it belongs to) and the sound list of every
// pack opened, as the service wrote them. Each file is replaced whole (written beside, then moved
// over), so that a crash never leaves half an index. Message thread, or one thread at a time.
class KeptLibrary
{
public:
    explicit KeptLibrary (juce::File folder = defaultFolder());

    // "library" in the cache folder.
    static juce::File defaultFolder();

    bool keepPacks (const juce::String& email, const juce::Array<Pack>& packs) const;
    // The kept listing of that account; false when there is none (or it is another account's).
    bool readPacks (const juce::String& email, juce::Array<Pack>& packs) const;

    bool keepSounds (const juce::String& packId, const juce::Array<Sound>& sounds) const;
    bool readSounds (const juce::String& packId, juce::Array<Sound>& sounds) const;

    // Forgets everything kept (on sign-out). The sound files themselves are not touched.
    void forget() const;

    // Writes the text beside the file, then moves it over the file.
    static bool replaceAtomically (const juce::File& file, const juce::String& text);

    const juce::File folder;

private:
    juce::File soundsFile (const juce::String& packId) const;
};
