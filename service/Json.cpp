#include "service/Json.h"
#include "service/WireText.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace Json
{
    namespace
    {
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

        // What the values built take, in bytes, near enough (a 64-bit build, the C library's
        // allocator): a value's place in its array (16) or object (24, with its name), times two
        // and a half for the copy an array makes when it grows; an array or an object itself
        // (48); a text's own block (32 with its header, then its bytes); a property name, once.
        constexpr std::size_t elementCost = 40, memberCost = 60, containerCost = 48, textCost = 32, nameCost = 64;

        bool isSpace (char c) noexcept { return c == ' ' || (c >= 9 && c <= 13); }

        bool isSurrogate (int unit) noexcept     { return unit >= 0xd800 && unit <= 0xdfff; }
        bool isHighSurrogate (int unit) noexcept { return unit >= 0xd800 && unit <= 0xdbff; }
        bool isLowSurrogate (int unit) noexcept  { return unit >= 0xdc00 && unit <= 0xdfff; }

        void appendUtf8 (std::string& out, juce::juce_wchar c)
        {
            char bytes[4];
            const auto length = juce::CharPointer_UTF8 (bytes).getBytesRequiredFor (c);
            juce::CharPointer_UTF8 (bytes).write (c);
            out.append (bytes, length);
        }

        // One pass over the text with a stack of the arrays and objects still open: it never
        // recurses, and stops at the first step beyond its limits.
        class Parser
        {
        public:
            Parser (const juce::String& text, const Limits& l)
                : p (text.toRawUTF8()), end (p + text.getNumBytesAsUTF8()), limits (l),
                  budget (l.allowance + l.bytesPerByte * (std::size_t) (end - p))
            {
            }

            juce::var read()
            {
                skipSpace();
                if (p == end || (*p != '{' && *p != '['))
                    return {};

                juce::var value;
                for (;;)
                {
                    const auto got = readValue (value);
                    if (got == Got::nothing)
                        return {};
                    if (got == Got::opened)
                    {
                        if (open.back().object != nullptr && ! readName (open.back()))
                            return {};
                        continue;
                    }

                    // A whole value: into its container, and each container it ends closed in turn.
                    for (;;)
                    {
                        if (open.empty())
                            return value;   // what follows the document is not read, as the framework does

                        auto& top = open.back();
                        if (top.array != nullptr)
                            top.array->add (std::move (value));
                        else if (! addMember (top, std::move (value)))
                            return {};

                        // A comma before the end is allowed, as the framework allows it.
                        const auto closing = top.array != nullptr ? ']' : '}';
                        skipSpace();
                        if (p < end && *p == ',')
                        {
                            ++p;
                            skipSpace();
                        }
                        else if (p == end || *p != closing)
                        {
                            return {};
                        }

                        if (p == end || *p != closing)
                        {
                            if (top.object != nullptr && ! readName (top))
                                return {};
                            break;   // the next value of this container
                        }

                        ++p;
                        value = std::move (top.value);
                        open.pop_back();
                    }
                }
            }

        private:
            struct Open
            {
                juce::var value;
                juce::Array<juce::var>* array = nullptr;
                juce::DynamicObject* object = nullptr;
                juce::Identifier name;   // of the member being read
            };

            enum class Got { nothing, value, opened };

            const char* p;
            const char* const end;
            const Limits& limits;
            std::size_t budget;
            std::vector<Open> open;
            std::map<std::string, juce::Identifier> names;
            std::string scratch;

            bool spend (std::size_t bytes) noexcept
            {
                if (bytes > budget)
                    return false;
                budget -= bytes;
                return true;
            }

            std::size_t placeCost() const noexcept
            {
                return open.empty() ? 0 : open.back().array != nullptr ? elementCost : memberCost;
            }

            void skipSpace() noexcept
            {
                while (p < end && isSpace (*p))
                    ++p;
            }

            bool addMember (Open& top, juce::var value)
            {
                // A name given twice keeps its first place and its last value, as in the framework.
                auto& properties = top.object->getProperties();
                if (properties.size() >= limits.maxMembers && ! properties.contains (top.name))
                    return false;
                properties.set (top.name, std::move (value));
                return true;
            }

            // The name of an object's next member, and its colon.
            bool readName (Open& top)
            {
                if (p == end || *p != '"')
                    return false;
                ++p;
                if (! readText ('"') || scratch.empty())
                    return false;

                auto known = names.find (scratch);
                if (known == names.end())
                {
                    if ((int) names.size() >= limits.maxNames || ! spend (nameCost + scratch.size()))
                        return false;
                    known = names.emplace (scratch, juce::Identifier (juce::String::fromUTF8 (scratch.data(), (int) scratch.size()))).first;
                }
                top.name = known->second;

                skipSpace();
                if (p == end || *p != ':')
                    return false;
                ++p;
                return true;
            }

            // A scalar or an empty array or object into value; or a container opened, whose
            // members follow.
            Got readValue (juce::var& value)
            {
                skipSpace();
                if (p == end)
                    return Got::nothing;

                const auto c = *p;
                if (c == '[' || c == '{')
                {
                    ++p;
                    if ((int) open.size() >= limits.maxDepth || ! spend (containerCost + placeCost()))
                        return Got::nothing;

                    Open o;
                    if (c == '[')
                    {
                        o.value = juce::Array<juce::var>();
                        o.array = o.value.getArray();
                    }
                    else
                    {
                        o.object = new juce::DynamicObject();
                        o.value = juce::var (o.object);
                    }

                    skipSpace();
                    if (p < end && *p == (c == '[' ? ']' : '}'))
                    {
                        ++p;
                        value = std::move (o.value);
                        return Got::value;
                    }

                    open.push_back (std::move (o));
                    return Got::opened;
                }

                if (! spend (placeCost()))
                    return Got::nothing;

                if (c == '"' || c == '\'')
                {
                    ++p;
                    if (! readText (c) || ! spend (scratch.empty() ? 0 : textCost + scratch.size()))
                        return Got::nothing;
                    value = juce::String::fromUTF8 (scratch.data(), (int) scratch.size());
                    return Got::value;
                }

                if (c == '-' || (c >= '0' && c <= '9'))
                    return readNumber (value) ? Got::value : Got::nothing;

                for (const auto& [word, meaning] : { std::pair<const char*, juce::var> { "true", true },
                                                     { "false", false }, { "null", juce::var() } })
                {
                    const auto length = std::strlen (word);
                    if ((size_t) (end - p) >= length && std::memcmp (p, word, length) == 0)
                    {
                        p += length;
                        value = meaning;
                        return Got::value;
                    }
                }
                return Got::nothing;
            }

            // The 16-bit value of the escape "\uXXXX" starting at `at`, or -1 when it holds none.
            int escapedUnit (const char* at) const noexcept
            {
                if (end - at < 6 || at[0] != '\\' || at[1] != 'u')
                    return -1;
                int unit = 0;
                for (int i = 2; i < 6; ++i)
                {
                    const auto digit = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) at[i]);
                    if (digit < 0)
                        return -1;
                    unit = (unit << 4) | digit;
                }
                return unit;
            }

            // A string's text into scratch, from just after its opening quote to just after its
            // closing one.
            bool readText (char quote)
            {
                scratch.clear();
                for (;;)
                {
                    const auto* run = p;
                    while (p < end && *p != quote && *p != '\\')
                        ++p;
                    scratch.append (run, (size_t) (p - run));

                    if (p == end)
                        return false;
                    if (*p == quote)
                    {
                        ++p;
                        return true;
                    }

                    if (end - p < 2)
                        return false;
                    switch (p[1])
                    {
                        case 'a': scratch += '\a'; p += 2; break;
                        case 'b': scratch += '\b'; p += 2; break;
                        case 'f': scratch += '\f'; p += 2; break;
                        case 'n': scratch += '\n'; p += 2; break;
                        case 'r': scratch += '\r'; p += 2; break;
                        case 't': scratch += '\t'; p += 2; break;
                        case 'u':
                        {
                            // A broken escape fails, and so does "\u0000", which ends the framework's texts.
                            const auto unit = escapedUnit (p);
                            if (unit <= 0)
                                return false;
                            p += 6;

                            auto character = (juce::juce_wchar) unit;
                            if (isSurrogate (unit))
                            {
                                character = 0xfffd;
                                const auto low = isHighSurrogate (unit) ? escapedUnit (p) : -1;
                                if (isLowSurrogate (low))
                                {
                                    character = (juce::juce_wchar) (0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00));
                                    p += 6;
                                }
                            }
                            appendUtf8 (scratch, character);
                            break;
                        }
                        default:
                            // Any other character stands for itself ("\"", "\\", "\/", "\'"...): the
                            // next run starts with it.
                            ++p;
                            if (*p != quote && *p != '\\')
                                break;
                            scratch += *p++;
                            break;
                    }
                }
            }

            // The digits at start, with a point and an exponent, read as the framework reads
            // them, except that an exponent of more than five digits counts as 99999 (the
            // framework's reader overflows an int on longer ones; the number is 0 or infinite).
            double readDouble (const char* start)
            {
                p = start;
                while (p < end && *p >= '0' && *p <= '9')
                    ++p;
                if (p < end && *p == '.')
                    for (++p; p < end && *p >= '0' && *p <= '9';)
                        ++p;
                std::string number (start, p);

                if (p < end && (*p == 'e' || *p == 'E'))
                {
                    const auto* q = p + 1;
                    const auto negativeExponent = q < end && *q == '-';
                    if (q < end && (*q == '-' || *q == '+'))
                        ++q;
                    const auto* digits = q;
                    while (q < end && *q >= '0' && *q <= '9')
                        ++q;

                    if (q > digits)
                    {
                        while (digits < q - 1 && *digits == '0')
                            ++digits;
                        number += negativeExponent ? "e-" : "e";
                        number += q - digits > 5 ? std::string ("99999") : std::string (digits, q);
                        p = q;
                    }
                }

                auto text = juce::CharPointer_UTF8 (number.c_str());
                return juce::CharacterFunctions::readDoubleValue (text);
            }

            // A number as the framework reads it: digits alone as int (int64 beyond 31 bits), with a
            // point or an exponent as double; a minus sign may be followed by spaces.
            bool readNumber (juce::var& value)
            {
                const auto negative = *p == '-';
                if (negative)
                {
                    ++p;
                    skipSpace();
                }
                if (p == end || *p < '0' || *p > '9')
                    return false;

                const auto* start = p;
                juce::uint64 magnitude = 0;
                while (p < end && *p >= '0' && *p <= '9')
                    magnitude = magnitude * 10 + (juce::uint64) (*p++ - '0');

                if (p < end && (*p == '.' || *p == 'e' || *p == 'E'))
                {
                    value = negative ? -readDouble (start) : readDouble (start);
                    return true;
                }

                if (p < end && ! isSpace (*p) && *p != ',' && *p != '}' && *p != ']')
                    return false;

                const auto whole = (juce::int64) magnitude;
                const auto signedValue = (juce::int64) (negative ? 0 - magnitude : magnitude);
                value = (whole >> 31) != 0 ? juce::var (signedValue) : juce::var ((int) signedValue);
                return true;
            }
        };
    }

    juce::var parse (const juce::String& text, const Limits& limits)
    {
        return Parser (text, limits).read();
    }

    juce::var parse (const juce::File& file)
    {
        if (file.getSize() > maxFileBytes)
            return {};

        juce::MemoryBlock bytes;
        if (! file.loadFileAsData (bytes) || (juce::int64) bytes.getSize() > maxFileBytes)
            return {};
        return parse (WireText::decode (bytes.getData(), bytes.getSize()));
    }

    juce::String toString (const juce::var& value, bool allOnOneLine, int maximumDecimalPlaces)
    {
        return withStandardEscapes (juce::JSON::toString (value, allOnOneLine, maximumDecimalPlaces));
    }
}
