#pragma once

#include <juce_core/juce_core.h>

#include "service/Records.h"

// Where the sounds of owned packs live on disk, and where their downloads are written first.
namespace SoundPaths
{
    // A sound path stays inside its pack and names a file: relative, "/"-separated, never
    // climbing, with no empty segment (no "//", no "/" at its end) and no ".".
    bool isSafe (const juce::String& path);

    // A pack's folder: one folder of the library, whatever the pack is called. The legal form of
    // the pack's name, or of its id when the name is empty or would not name a folder there (".",
    // "..", "~", only dots or spaces...), or "pack" + the id in hexadecimal when neither would.
    juce::File packFolder (const juce::File& library, const Pack& pack);

    // Where a pack's sound lives in the library (it need not exist); an invalid File for a sound
    // whose path would lead outside the pack's folder. Its place in the pack's folder, unless a
    // pack of the same name downloaded its own sound there (see DownloadIndex).
    juce::File localFile (const juce::File& library, const Pack& pack, const Sound& sound);

    // Where a download is written before it is moved over its target: a name of its own, so that
    // two downloads of the same file at once (two views, two instances) never write into one, and
    // one that fits the file system whatever the target's length: the target's name, cut where
    // needed (partPrefixFor), then "." + 12 characters + ".part".
    juce::File partFileFor (const juce::File& target);
    juce::String partPrefixFor (const juce::File& target);
    inline constexpr int partEndingBytes = 18;
}
