#include "service/SoundPaths.h"

#include "service/DiskFault.h"
#include "platform/Folders.h"
#include "service/DownloadIndex.h"

namespace SoundPaths
{
    bool isSafe (const juce::String& path)
    {
        const auto driveLetter = path.length() >= 2 && path[1] == ':' && juce::CharacterFunctions::isLetter (path[0]);

        if (path.isEmpty() || path.startsWith ("/") || path.containsChar ('\\') || driveLetter)
            return false;

        // Every segment names something: "a//b.wav" or "Chorus/" would name a folder, not a file,
        // or a file of another name than listed.
        juce::StringArray segments;
        segments.addTokens (path, "/", {});

        for (const auto& segment : segments)
            if (segment.isEmpty() || segment == "." || segment == "..")
                return false;

        return true;
    }

    juce::File packFolder (const juce::File& library, const Pack& pack)
    {
        for (const auto& candidate : { pack.name, pack.id })
            if (const auto name = Folders::plainChildName (candidate); name.isNotEmpty())
                return library.getChildFile (name);

        // Neither names a folder: "pack" and the id's bytes in hexadecimal, the same on every run
        // and different for every id.
        return library.getChildFile (pack.id.isEmpty() ? juce::String ("pack") : Folders::hexName ("pack ", pack.id));
    }

    juce::File localFile (const juce::File& library, const Pack& pack, const Sound& sound)
    {
        const auto folder = packFolder (library, pack);

        if (! isSafe (sound.path))
            return {};

        // Another pack of the same name may hold the sound's place: the pack has its own copy.
        const auto file = folder.getChildFile (sound.path);
        return file.isAChildOf (folder) ? DownloadIndex::fileFor (library, pack.id, sound.path, file) : juce::File();
    }

    juce::String partPrefixFor (const juce::File& target)
    {
        // The target's name, cut (between whole characters) so that the longest name the file
        // system takes has room for the part file's own ending.
        const auto limit = DiskFault::nameLimit (target.getParentDirectory()) - partEndingBytes;
        auto name = target.getFileName();
        while (name.getNumBytesAsUTF8() > (size_t) juce::jmax (1, limit))
            name = name.dropLastCharacters (1);
        return name;
    }

    juce::File partFileFor (const juce::File& target)
    {
        return target.getSiblingFile (partPrefixFor (target) + "." + juce::Uuid().toString().substring (0, 12) + ".part");
    }
}
