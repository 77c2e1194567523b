/*
 * Accepts a version text of digits and dots, and packs a version's first three pieces into one
 * integer.
 */
#include "service/VersionText.h"

namespace VersionText
{
    juce::String fromFile (const juce::String& fileText)
    {
        const auto text = fileText.trim();
        return text.containsOnly ("0123456789.") ? text : juce::String();
    }

    namespace
    {
        // The leading decimal digits of a piece, at most 999999999999.
        juce::int64 piece (const juce::String& text)
        {
            // Multiplied by 1000000 this stays just under 1e18, so neither number's sum nor value
            // * 10 below can overflow int64.
            constexpr juce::int64 ceiling = 999999999999;
            juce::int64 value = 0;

            for (auto p = text.getCharPointer(); p.isDigit(); ++p)
                value = juce::jmin (ceiling, value * 10 + (*p - '0'));

            return value;
        }
    }

    juce::int64 number (const juce::String& version)
    {
        juce::StringArray pieces;
        pieces.addTokens (version, ".", {});
        return piece (pieces[0]) * 1000000 + piece (pieces[1]) * 1000 + piece (pieces[2]);
    }
}
