/*
 * Decodes byte strings with WireText::decode and compares the text, written back as UTF-8, with
 * the expected bytes. Well-formed input must come back unchanged; in the malformed cases each bad
 * byte yields one replacement character.
 */
#include "service/WireText.h"

#include <gtest/gtest.h>

TEST (WireText, KeepsWellFormedUtf8AndReplacesEveryMalformedSequence)
{
    struct Case { std::string bytes, expected; };
    // U+FFFD, the Unicode replacement character, in UTF-8.
    const std::string bad = "\xef\xbf\xbd";
    const Case cases[] = {
        { "plain", "plain" },
        { "tov\xc3\xa9l \xe2\x82\xac \xf0\x9f\x8e\xa4", "tov\xc3\xa9l \xe2\x82\xac \xf0\x9f\x8e\xa4" },
        { "end\xf0", "end" + bad },                          // a lead byte with nothing after it
        { "end\xe2\x82", "end" + bad + bad },                // a sequence cut short
        { "\xb8\xb8x", bad + bad + "x" },                    // stray continuation bytes
        { "\xc0\xaf", bad + bad },                           // overlong "/"
        { "\xed\xa0\x80", bad + bad + bad },                 // a surrogate
        { "\xf4\x90\x80\x80", bad + bad + bad + bad },       // above U+10FFFF
        { "\xff", bad },
    };

    for (const auto& c : cases)
    {
        const auto text = WireText::decode (c.bytes.data(), c.bytes.size());
        EXPECT_EQ (text.toStdString(), c.expected) << c.bytes;
        // The extra byte takes in the terminating zero.
        EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (text.toRawUTF8(), (int) text.getNumBytesAsUTF8() + 1));
    }
}
