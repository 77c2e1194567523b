#include "service/Json.h"
#include "service/WireText.h"

namespace Json
{
    namespace
    {
        // The 16-bit value of the escape "\uXXXX" starting at p, or -1 when p holds none.
        int escapedUnit (const char* p, const char* end)
        {
            if (end - p < 6 || p[0] != '\\' || p[1] != 'u')
                return -1;

            int value = 0;
            for (int i = 2; i < 6; ++i)
            {
                const auto digit = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) p[i]);
                if (digit < 0)
                    return -1;
                value = (value << 4) | digit;
            }
            return value;
        }

        bool isSurrogate (int unit)     { return unit >= 0xd800 && unit <= 0xdfff; }
        bool isHighSurrogate (int unit) { return unit >= 0xd800 && unit <= 0xdbff; }
        bool isLowSurrogate (int unit)  { return unit >= 0xdc00 && unit <= 0xdfff; }

        void writeUtf8 (juce::MemoryOutputStream& out, juce::juce_wchar c)
        {
            char bytes[4];
            const auto length = juce::CharPointer_UTF8 (bytes).getBytesRequiredFor (c);
            juce::CharPointer_UTF8 (bytes).write (c);
            out.write (bytes, length);
        }

        // The framework writes BEL as "\a", which no other JSON reader accepts.
        juce::String withStandardEscapes (const juce::String& text)
        {
            if (! text.contains ("\\a"))
                return text;

            juce::String result;
            result.preallocateBytes (text.getNumBytesAsUTF8() + 16);
            for (auto p = text.getCharPointer(); ! p.isEmpty();)
            {
                const auto c = p.getAndAdvance();
                if (c == '\\' && ! p.isEmpty())
                {
                    const auto next = p.getAndAdvance();
                    result << (next == 'a' ? juce::String ("\\u0007") : "\\" + juce::String::charToString (next));
                }
                else
                {
                    result += juce::String::charToString (c);
                }
            }
            return result;
        }

        // The text with each escaped surrogate pair inside its strings written as the character
        // it stands for, and each lone escaped surrogate as U+FFFD; every other byte as it was.
        juce::String joinSurrogates (const juce::String& text)
        {
            const auto* const begin = text.toRawUTF8();
            const auto* const end = begin + text.getNumBytesAsUTF8();
            const auto* copied = begin;
            juce::MemoryOutputStream out;

            // A backslash only means something inside a string, where it escapes the next character:
            // stepping over each escape whole keeps "\\ud83d" (a backslash, then text) as it is.
            for (const auto* p = begin; p < end; ++p)
            {
                if (*p != '\\')
                    continue;

                const auto unit = escapedUnit (p, end);
                if (! isSurrogate (unit))
                {
                    p += unit < 0 ? 1 : 5;
                    continue;
                }

                juce::juce_wchar character = 0xfffd;
                size_t length = 6;
                if (isHighSurrogate (unit))
                {
                    const auto low = escapedUnit (p + 6, end);
                    if (isLowSurrogate (low))
                    {
                        character = (juce::juce_wchar) (0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00));
                        length = 12;
                    }
                }

                out.write (copied, (size_t) (p - copied));
                writeUtf8 (out, character);
                p += length - 1;
                copied = p + 1;
            }

            if (copied == begin)
                return text;

            out.write (copied, (size_t) (end - copied));
            return out.toUTF8();
        }
    }

    juce::var parse (const juce::String& text)
    {
        return juce::JSON::parse (joinSurrogates (text));
    }

    juce::var parse (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        if (! file.loadFileAsData (bytes))
            return {};
        return parse (WireText::decode (bytes.getData(), bytes.getSize()));
    }

    juce::String toString (const juce::var& value, bool allOnOneLine, int maximumDecimalPlaces)
    {
        return withStandardEscapes (juce::JSON::toString (value, allOnOneLine, maximumDecimalPlaces));
    }
}
