/*
 * Reads the user's language from the system, or on other desktops from the locale variables.
 */
#include "platform/SystemLanguage.h"

namespace SystemLanguage
{
    juce::String fromLocaleName (const juce::String& locale)
    {
        const auto name = locale.upToFirstOccurrenceOf (".", false, false).upToFirstOccurrenceOf ("@", false, false);
        // "C" and "POSIX" are the locales that stand for no language.
        return name == "C" || name == "POSIX" ? juce::String() : name;
    }

    juce::String code()
    {
       #if JUCE_MAC || JUCE_WINDOWS
        return juce::SystemStats::getUserLanguage();
       #else
        // The locale the desktop session gives the process, by the usual precedence.
        for (auto* variable : { "LC_ALL", "LC_MESSAGES", "LANG" })
        {
            const auto value = juce::SystemStats::getEnvironmentVariable (variable, {});
            // The first variable with a value decides, even for an empty answer: LC_ALL=C hides
            // LANG=fr_FR.
            if (value.isNotEmpty())
                return fromLocaleName (value);
        }
        return {};
       #endif
    }
}
