// What a drag of files out of the editor hands to the window it is dropped on.
#include "plugin/FileDragSource.h"

#include <gtest/gtest.h>

TEST (FileDragSource, TheUriListPercentEncodesEveryByteButTheUnreservedOnesAndEndsEachLineWithCrLf)
{
    const struct { const char* path; const char* uri; } cases[] = {
        { "/tmp/a.wav", "file:///tmp/a.wav" },
        { "/home/me/Music/Lead Wet.wav", "file:///home/me/Music/Lead%20Wet.wav" },
        // The library's own folder name, as UTF-8 bytes.
        { "/m/divova.tov\xc3\xa9l library/x.wav", "file:///m/divova.tov%C3%A9l%20library/x.wav" },
        // Characters that mean something in a URI, and the ones receivers have misread (JUCE reads '+' as a space).
        { "/a/50% #1+2?&=;,'(x)~_-.wav", "file:///a/50%25%20%231%2B2%3F%26%3D%3B%2C%27%28x%29~_-.wav" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (FileDragSource::uriList ({ juce::String::fromUTF8 (c.path) }), juce::String (c.uri) + "\r\n") << c.path;

    EXPECT_EQ (FileDragSource::uriList ({ "/a b", "/c" }), "file:///a%20b\r\nfile:///c\r\n");
    EXPECT_EQ (FileDragSource::uriList ({}), "");
}
