#include "service/Language.h"

namespace Lang
{
    bool fr = false;
}

juce::String loc (const juce::var& object, const juce::String& field)
{
    const auto english = object.getProperty (juce::Identifier (field + "_en"), {}).toString();

    if (! Lang::fr && english.isNotEmpty())
        return english;

    return object.getProperty (juce::Identifier (field), {}).toString();
}
