#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

// The interface's own scale, on top of whatever the desktop and the host already apply: the
// user's choice kept in the settings, or DIVOVA_TOVEL_SCALE for one run.
namespace InterfaceScale
{
    // What the user can choose from, smallest first.
    inline constexpr std::array<float, 6> choices { 0.75f, 1.0f, 1.25f, 1.5f, 1.75f, 2.0f };

    // The settings key and the environment variable.
    inline constexpr const char* settingsKey = "interface_scale";
    inline constexpr const char* variable = "DIVOVA_TOVEL_SCALE";

    // The factor for a run: the variable when it holds a number from the smallest to the largest
    // choice (any value in between, such as 1.1), else the saved choice when it is one of the
    // choices, else 1. The desktop's own scale is not part of it: the framework's window already
    // draws at the display's scale (and a host's scale comes through the editor), so multiplying
    // by it here would apply it twice.
    float decide (const juce::String& saved, const juce::String& environment);

    // decide() with the settings and the environment of this process.
    float current (juce::PropertiesFile& settings);

    // Keeps a choice in the settings (saved at once).
    void save (juce::PropertiesFile& settings, float scale);

    // "125 %".
    juce::String label (float scale);

    // The menu of choices, the current one ticked; item ids are the choice's index + 1.
    juce::PopupMenu menu (float current);
}
