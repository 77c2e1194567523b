#pragma once

#include <juce_core/juce_core.h>

// Where the program keeps its files, by the conventions of each desktop.
// macOS: ~/Library/<kind>/divova.tovel (logs directly in ~/Library/Logs).
// Linux: the XDG base folders (config, cache, state, data), each with a "divova.tovel" folder.
// Nothing here creates anything on disk.
namespace Folders
{
    // The folder name shared by settings, caches, logs and the credential entry.
    inline constexpr const char* appFolderName = "divova.tovel";

    // Creates the folder and any missing parents; true when it exists afterwards. Safe while other
    // threads create the same folders: a folder another thread has just made counts as made.
    bool ensureFolder (const juce::File& folder);

    // Puts the file in place of the target in one step: the target is at every moment either the
    // old file or the new one, whole, never missing (a rename; JUCE's moveFileTo deletes the
    // target first). False when it could not.
    bool replaceFile (const juce::File& file, const juce::File& target);

    // Removes the part files (".part") in the folder (not below it) last written more than a day
    // ago: what a crash or a killed process left behind. A part file being written is younger.
    // Each folder is looked at once per process.
    void removeStaleParts (const juce::File& folder);

    // The folder for one kind of support data, named as on macOS: "Application Support",
    // "Caches", "Logs", or any other Library sub-folder name.
    juce::File support (const juce::String& kind);

    // The session settings file (library.settings).
    juce::File sessionSettingsFile();

    // Where downloaded sounds live: the user's Music folder, then "divova.tovél library".
    juce::File soundLibrary();

    // The name as one plain folder or file name inside any folder: made legal for every file system
    // (JUCE's rule, at most maxLength characters), then empty when it still would not name one
    // child of the folder: nothing but dots and spaces ("." and ".." climb), or a leading "~"
    // (read as a home folder). Callers choose their own fallback for an empty answer.
    juce::String plainChildName (const juce::String& name, int maxLength = 128);

    // A fallback name made of the name's UTF-8 bytes in hexadecimal (at most 100 digits), the same
    // on every run and different for every name, after the prefix.
    juce::String hexName (const juce::String& prefix, const juce::String& name);
}
