#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "stretch/StretchRender.h"

// The sounds page's shaping controls, beside the sync ones: Reverse, the pitch (an octave either
// way, the formants kept) and half or double time. What they say is the instance's (its
// PreviewController keeps it), so a rebuilt page shows it again; the page hands every change on.
class ShapeBar : public juce::Component
{
public:
    ShapeBar();

    // Any change of the shape.
    std::function<void()> onChange;

    Stretch::Shape shape() const;
    // Shows the shape without telling onChange.
    void setShape (const Stretch::Shape& shape);

    void resized() override;

    juce::ToggleButton reverseButton;
    juce::ComboBox pitchBox;
    juce::TextButton halfButton, doubleButton;

private:
    void changed();
    void showTime();
    int timeWidth (const juce::TextButton& button, int height) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ShapeBar)
};
