#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "service/Language.h"
#include "ui/VersionShims.h"

struct Sound;

// The palette every view paints with.
namespace Theme
{
    const juce::Colour bg       { 0xff0e111a };
    const juce::Colour panel    { 0xff171c29 };
    const juce::Colour raised   { 0xff1e2433 };
    const juce::Colour line     { 0xff2a3140 };
    const juce::Colour text     { 0xffeef1f5 };
    const juce::Colour muted    { 0xff8896a1 };   // 4.5:1 at least on every background it meets
    const juce::Colour blue     { 0xff76b3ec };
    const juce::Colour blueDark { 0xff5d9dd6 };
}

// " · ": joins short facts on one line.
extern const juce::String dot;

// Display label of a genre key; unknown keys come back unchanged.
juce::String genreLabel (const juce::String& key);

// "FR", "EN", "FR / EN" for the vocal-language keys fr, en, fr_en; empty otherwise.
juce::String languageLabel (const juce::String& key);

// "15 €", "15.50 €".
juce::String euros (double amount);

// A size in decimal units, with one decimal when it has one: "2.5 KB", "286.1 MB", "1.2 GB" (a
// megabyte is 1,000,000 bytes; "Mo" and a decimal comma in French). The unit is chosen after
// rounding: 999.96 KB is 1 MB.
juce::String sizeText (juce::int64 bytes);

// (low, high) of a tempo text such as "124" or "120-128".
std::pair<int, int> bpmRange (const juce::String& text);

// Display name of a sound's layer.
juce::String prettyLayer (const Sound& sound);

// A cover filling the area (cropped, centred) inside rounded corners, or the placeholder.
void drawCover (juce::Graphics& g, const juce::Image* image, juce::Rectangle<float> area, float radius);

// The house style of a text field.
void styleEditor (juce::TextEditor& editor, const juce::String& placeholder);

// Row height of one bullet line of an offer: 19 for one line, 34 when it wraps.
int bulletHeight (const juce::String& text, int width);

// A side page's background and left rule; without a pack, its placeholder text instead of the
// rest. True when the page has a pack to paint.
bool paintSidePage (juce::Graphics& g, const juce::Component& page, bool hasPack, const juce::String& placeholder);

// The 1-pixel rule along the bottom of a list row, 4 pixels in from each side.
void paintRowSeparator (juce::Graphics& g, int width, int height);

// Colours of a text button (background, on-background, text, on-text, outline).
void styleButton (juce::Button& button, juce::Colour background, juce::Colour text);
