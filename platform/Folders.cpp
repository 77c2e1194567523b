/*
 * Works out where settings, caches, logs and sounds live, and holds the helpers that make folders,
 * turn text into usable names and replace or clear files. The path functions only join names onto
 * the home, music or XDG folder, so a caller still needs ensureFolder before writing there. The
 * one state kept between calls is the set of folders removeStaleParts has already swept, guarded
 * by a mutex.
 */
#include "platform/Folders.h"
#include <set>
#include <mutex>

namespace
{
   #if ! JUCE_MAC
    // An XDG base folder: the variable when it holds an absolute path, otherwise the fallback
    // below the home folder.
    juce::File xdgBase (const char* variable, const char* fallbackBelowHome)
    {
        const auto value = juce::SystemStats::getEnvironmentVariable (variable, {});

        // A relative value such as "cache" is passed over like an unset one: juce::File needs an
        // absolute path.
        if (juce::File::isAbsolutePath (value))
            return juce::File (value);

        return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (fallbackBelowHome);
    }
   #endif
}

namespace Folders
{
    juce::File support (const juce::String& kind)
    {
       #if JUCE_MAC
        const auto library = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Library");

        if (kind == "Logs")
            return library.getChildFile ("Logs");

        return library.getChildFile (kind).getChildFile (appFolderName);
       #else
        if (kind == "Logs")
            return xdgBase ("XDG_STATE_HOME", ".local/state").getChildFile (appFolderName);

        if (kind == "Caches")
            return xdgBase ("XDG_CACHE_HOME", ".cache").getChildFile (appFolderName);

        if (kind == "Application Support")
            return xdgBase ("XDG_CONFIG_HOME", ".config").getChildFile (appFolderName);

        // Any other kind goes below the app folder here, while macOS puts the app folder below the
        // kind: "Presets" gives ~/.local/share/divova.tovel/Presets.
        return xdgBase ("XDG_DATA_HOME", ".local/share").getChildFile (appFolderName).getChildFile (kind);
       #endif
    }

    juce::File sessionSettingsFile()
    {
        return support ("Application Support").getChildFile ("library.settings");
    }

    juce::File soundLibrary()
    {
        // The accented letter is two UTF-8 bytes; juce::String expects ASCII from a plain char
        // literal, so the encoding is named.
        return juce::File::getSpecialLocation (juce::File::userMusicDirectory)
                   .getChildFile (juce::CharPointer_UTF8 ("divova.tov\xc3\xa9l library"));
    }
}

bool Folders::ensureFolder (const juce::File& folder)
{
    // Each missing folder is made on its own, outermost first. Another thread may make one of them
    // between the check and the mkdir: what counts is that it exists afterwards, whoever made it.
    juce::Array<juce::File> missing;
    // The walk stops at the first existing folder, or at the root, which is its own parent. With
    // only /a present, /a/b/c gives /a/b, then /a/b/c.
    for (auto f = folder; ! f.isDirectory() && f != f.getParentDirectory(); f = f.getParentDirectory())
        missing.insert (0, f);

    for (const auto& f : missing)
    {
        f.createDirectory();
        if (! f.isDirectory())
            return false;
    }

    return folder.isDirectory();
}

juce::String Folders::plainChildName (const juce::String& name, int maxLength)
{
    auto legal = juce::File::createLegalFileName (name);
    if (legal.length() > maxLength)
        legal = legal.substring (0, maxLength);

    const juce::File probe ("/divova-probe");
    // The probe is path arithmetic and need not exist on disk. A name that getChildFile resolves
    // to anywhere but directly below it has another parent and is turned down.
    const auto plain = legal.removeCharacters (".").trim().isNotEmpty() && ! legal.startsWithChar ('~')
                       && probe.getChildFile (legal).getParentDirectory() == probe;
    return plain ? legal : juce::String();
}

juce::String Folders::hexName (const juce::String& prefix, const juce::String& name)
{
    juce::String hex;
    // The unsigned cast keeps bytes from 0x80 up from turning negative, and the padding gives each
    // byte two digits: "é" becomes c3a9. The loop ends after 50 bytes.
    for (auto* p = name.toRawUTF8(); *p != 0 && hex.length() < 100; ++p)
        hex << juce::String::toHexString ((int) (unsigned char) *p).paddedLeft ('0', 2);
    return prefix + hex;
}

bool Folders::replaceFile (const juce::File& file, const juce::File& target)
{
    // On Windows JUCE replaces with ReplaceFile; elsewhere it renames, which replaces the target
    // atomically.
    return file.existsAsFile() && file.replaceFileIn (target);
}

void Folders::removeStaleParts (const juce::File& folder)
{
    static std::mutex lock;
    static std::set<juce::String> swept;
    {
        // Held for the insert alone, not the slow disk work. The folder counts as swept before its
        // files are deleted, so a second caller returns at once, even while the first is still
        // deleting.
        const std::scoped_lock sl (lock);
        if (! swept.insert (folder.getFullPathName()).second)
            return;
    }

    const auto dayAgo = juce::Time::getCurrentTime() - juce::RelativeTime::days (1);
    for (const auto& part : folder.findChildFiles (juce::File::findFiles, false, "*.part"))
        if (part.getLastModificationTime() < dayAgo)
            part.deleteFile();
}
