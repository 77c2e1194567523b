/*
 * Copies well-formed UTF-8 sequences from received bytes into a buffer and puts U+FFFD in place of
 * the rest, so the framework's string is built from valid UTF-8. At each position sequenceLength
 * decides whether decode copies a whole sequence or replaces one byte.
 */
#include "service/WireText.h"

namespace WireText
{
    namespace
    {
        bool isContinuation (unsigned char c) { return (c & 0xc0) == 0x80; }

        // Length of the well-formed sequence at p (RFC 3629: no overlong forms, no surrogates,
        // nothing above U+10FFFF), or 0.
        size_t sequenceLength (const unsigned char* p, size_t left)
        {
            const auto c = p[0];
            if (c < 0x80)
                return 1;

            size_t length = 0;
            unsigned char low = 0x80, high = 0xbf;   // allowed range of the second byte

            // 0xed must be tested before the range that contains it, or surrogates such as ED A0
            // 80 (U+D800) would pass.
            if (c >= 0xc2 && c <= 0xdf)       length = 2;
            else if (c == 0xe0)               { length = 3; low = 0xa0; }
            else if (c == 0xed)               { length = 3; high = 0x9f; }
            else if (c >= 0xe1 && c <= 0xef)  length = 3;
            else if (c == 0xf0)               { length = 4; low = 0x90; }
            else if (c == 0xf4)               { length = 4; high = 0x8f; }
            else if (c >= 0xf1 && c <= 0xf3)  length = 4;
            else                              return 0;

            // The length test comes first: it keeps p[1] and the loop below inside the buffer.
            if (left < length || p[1] < low || p[1] > high)
                return 0;

            for (size_t i = 2; i < length; ++i)
                if (! isContinuation (p[i]))
                    return 0;

            return length;
        }
    }

    juce::String decode (const void* data, size_t size)
    {
        const auto* bytes = static_cast<const unsigned char*> (data);
        juce::MemoryOutputStream clean (size + 1);

        for (size_t i = 0; i < size;)
        {
            if (const auto n = sequenceLength (bytes + i, size - i))
            {
                clean.write (bytes + i, n);
                i += n;
            }
            else
            {
                clean.write ("\xef\xbf\xbd", 3);
                // Only one byte is skipped, so valid text after a broken lead survives: E2 41
                // gives U+FFFD, then "A".
                ++i;
            }
        }

        return juce::String::fromUTF8 (static_cast<const char*> (clean.getData()), (int) clean.getDataSize());
    }
}
