#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

// Every JSON text the program reads or writes goes through here: the service's answers, the
// kept library, the favourites, the brief's body, the stand-in's answers.
//
// Texts are read by a parser of our own rather than the framework's: that one recurses once per
// level of nesting (a few tens of thousands of "[" overflow a worker thread's stack) and builds
// whatever a text describes, however much memory it takes. This one keeps its own stack, and a
// text that goes beyond the bounds below reads as no JSON at all, like a malformed one. Otherwise
// it reads what the framework's parser reads, into the same values (whole numbers as int or int64,
// the others as double; property names as identifiers), with one difference: the framework turns
// each "\uXXXX" into one character and never joins a surrogate pair, while its writer escapes
// every character above U+FFFF as such a pair, so an emoji that arrived escaped (as PHP writes it
// by default), or that went through a file, came back as two meaningless characters. Here pairs
// are joined, and a lone half reads as U+FFFD, so what is written reads back as the same text.
namespace Json
{
    // What one text may build. The service's documents are a few levels deep, their objects hold
    // a few tens of members with a few tens of names in all; a text beyond these is not one of
    // them.
    struct Limits
    {
        int maxDepth = 64;              // arrays and objects inside one another
        int maxMembers = 256;           // members of one object
        int maxNames = 4096;            // different property names in the whole text
        // The values built may take this many bytes per byte of text, plus the allowance: the
        // service's records take about four (see bench/ParseBench.cpp).
        std::size_t bytesPerByte = 8;
        std::size_t allowance = 1 << 20;
    };

    // The largest file parse (File) reads: as large as the longest answer accepted.
    constexpr juce::int64 maxFileBytes = 64 * 1024 * 1024;

    // The value the text holds; void when it is not JSON, or goes beyond the limits.
    juce::var parse (const juce::String& text, const Limits& limits = {});

    // The value a file holds, its bytes read as UTF-8 (each malformed sequence replaced);
    // void when it is missing, larger than maxFileBytes, or is not JSON.
    juce::var parse (const juce::File& file);

    // Standard JSON: everything beyond ASCII escaped, characters above U+FFFF as surrogate pairs.
    juce::String toString (const juce::var& value, bool allOnOneLine = true, int maximumDecimalPlaces = 15);
}
