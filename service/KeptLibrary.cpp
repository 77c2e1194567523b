/*
 * Turns packs and sounds into JSON files under one folder and back. Writing goes from the record
 * writers through Json::toString to replaceAtomically; reading goes from Json::parse through the
 * same readers that take the service's answers. A read that fails leaves the caller's array as it
 * was.
 */
#include "service/KeptLibrary.h"
#include "service/Json.h"
#include "platform/Folders.h"

KeptLibrary::KeptLibrary (juce::File where) : folder (std::move (where)) {}

juce::File KeptLibrary::defaultFolder()
{
    return Folders::support ("Caches").getChildFile ("library");
}

bool KeptLibrary::replaceAtomically (const juce::File& file, const juce::String& text)
{
    if (! Folders::ensureFolder (file.getParentDirectory()))
        return false;

    // A name of its own beside the target: two writers never share one.
    const auto temporary = file.getSiblingFile (file.getFileName() + "." + juce::Uuid().toString().substring (0, 12) + ".tmp");
    {
        juce::FileOutputStream out (temporary);
        if (! out.openedOk() || ! out.writeText (text, false, false, nullptr))
        {
            temporary.deleteFile();
            return false;
        }
        // The stream buffers its writes, so a full disk may only show here: the status is asked
        // after the flush and before the old file is replaced.
        out.flush();
        if (out.getStatus().failed())
        {
            temporary.deleteFile();
            return false;
        }
    }

    if (Folders::replaceFile (temporary, file))
        return true;

    temporary.deleteFile();
    return false;
}

juce::File KeptLibrary::soundsFile (const juce::String& packId) const
{
    // The id's bytes in hexadecimal: any id names one file of the folder, and only that one.
    juce::String hex;
    // "a/b" becomes "612f62", so no separator reaches the file name. Going through unsigned char
    // keeps bytes above 127 at two digits; a negative int would give eight.
    for (auto* p = packId.toRawUTF8(); *p != 0; ++p)
        hex << juce::String::toHexString ((int) (unsigned char) *p).paddedLeft ('0', 2);
    return folder.getChildFile ("sounds").getChildFile ("pack-" + hex.substring (0, 200) + ".json");
}

bool KeptLibrary::keepPacks (const juce::String& email, const juce::Array<Pack>& packs) const
{
    auto answer = packsToAnswer (packs);
    answer.getDynamicObject()->setProperty ("email", email);
    return replaceAtomically (folder.getChildFile ("packs.json"), Json::toString (answer, true));
}

bool KeptLibrary::readPacks (const juce::String& email, juce::Array<Pack>& packs) const
{
    const auto answer = Json::parse (folder.getChildFile ("packs.json"));
    auto read = packsFromAnswer (answer);
    // A missing or malformed file parses as void, which gives no list, so the address is compared
    // only for a real listing, and exactly, case included.
    if (! read || answer.getProperty ("email", {}).toString() != email)
        return false;

    packs = std::move (*read);
    return true;
}

bool KeptLibrary::keepSounds (const juce::String& packId, const juce::Array<Sound>& sounds) const
{
    return replaceAtomically (soundsFile (packId), Json::toString (soundsToAnswer (sounds), true));
}

bool KeptLibrary::readSounds (const juce::String& packId, juce::Array<Sound>& sounds) const
{
    auto read = soundsFromAnswer (Json::parse (soundsFile (packId)));
    if (! read)
        return false;

    sounds = std::move (*read);
    return true;
}

void KeptLibrary::forget() const
{
    folder.deleteRecursively();
}
