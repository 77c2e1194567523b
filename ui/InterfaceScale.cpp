/*
 * Settles the interface scale from an environment variable, then the saved setting, then 1.0, and
 * offers the choices as a menu.
 */
#include "ui/InterfaceScale.h"

#include <cmath>

namespace
{
    bool isNumber (const juce::String& text)
    {
        // Rejects signs, exponents and commas, so "-1" and "1,5" are not numbers here, while
        // "1.25" and ".5" are.
        const auto t = text.trim();
        return t.isNotEmpty() && t.containsOnly ("0123456789.") && t.indexOfChar ('.') == t.lastIndexOfChar ('.')
            && t != ".";
    }

    bool withinChoices (float value)
    {
        return value >= InterfaceScale::choices.front() - 0.001f && value <= InterfaceScale::choices.back() + 0.001f;
    }
}

float InterfaceScale::decide (const juce::String& saved, const juce::String& environment)
{
    // The environment may give any value between the first and last choice, which relies on
    // choices being in ascending order. A saved value must match a choice.
    if (isNumber (environment))
        if (const auto value = environment.trim().getFloatValue(); withinChoices (value))
            return value;

    if (isNumber (saved))
        for (const auto choice : choices)
            if (std::abs (saved.trim().getFloatValue() - choice) < 0.001f)
                return choice;

    return 1.0f;
}

float InterfaceScale::current (juce::PropertiesFile& settings)
{
    return decide (settings.getValue (settingsKey, {}), juce::SystemStats::getEnvironmentVariable (variable, {}));
}

void InterfaceScale::save (juce::PropertiesFile& settings, float scale)
{
    // Two decimals are kept, so a choice with three, such as 1.125, would miss the 0.001 match
    // when read back.
    settings.setValue (settingsKey, juce::String (scale, 2));
    settings.saveIfNeeded();
}

juce::String InterfaceScale::label (float scale)
{
    return juce::String (juce::roundToInt (scale * 100.0f)) + " %";
}

juce::PopupMenu InterfaceScale::menu (float current)
{
    juce::PopupMenu m;
    // Ids start at 1 because a PopupMenu returns 0 when dismissed.
    for (size_t i = 0; i < choices.size(); ++i)
        m.addItem ((int) i + 1, label (choices[i]), true, std::abs (choices[i] - current) < 0.001f);
    return m;
}
