/*
 * Holds the one language flag and picks a service object's text by it through serviceText().
 */
#include "service/Language.h"

namespace Lang
{
    bool fr = false;
}

juce::String loc (const juce::var& object, const juce::String& field)
{
    return Lang::serviceText (object.getProperty (juce::Identifier (field), {}).toString(),
                              object.getProperty (juce::Identifier (field + "_en"), {}).toString());
}
