/*
 * Holds the shared helpers the views use to word values and to paint common pieces. The text
 * helpers turn service keys, amounts and sizes into labels, some of them through tr or Lang::fr,
 * so those results depend on the interface language. The paint and style helpers take their
 * colours from Theme and keep no state between calls.
 */
#include "ui/Theme.h"
#include "ui/TextFit.h"
#include "ui/Strings.h"
#include "service/Records.h"

#include <cmath>
#include <map>
#include <iomanip>
#include <limits>
#include <sstream>

const juce::String dot = juce::String::fromUTF8 (" · ");

juce::String genreLabel (const juce::String& key)
{
    // This key takes its label from the translated texts, ahead of the table, whose names are the
    // same in either language.
    if (key == "autre")
        return tr (Texts::other);

    for (const auto& genre : genreTable())
        if (key == genre.key)
            return juce::String::fromUTF8 (genre.name);

    return key;
}

juce::String languageLabel (const juce::String& key)
{
    if (key == "fr")    return "FR";
    if (key == "en")    return "EN";
    if (key == "fr_en") return "FR / EN";
    return {};
}

juce::String euros (double amount)
{
    const auto rounded = std::round (amount);
    // The tolerance scales with the amount, so a sum that lands on 2.9999999999999996 still counts
    // as whole and prints as 3. 15.5 is 0.5 away from 16 and prints as 15.50.
    const auto tolerance = std::numeric_limits<double>::epsilon() * juce::jmax (std::abs (amount), std::abs (rounded));
    std::ostringstream out;
    // The classic locale keeps the decimal point a dot and adds no digit grouping, whatever the
    // global locale is.
    out.imbue (std::locale::classic());

    if (std::abs (amount - rounded) <= tolerance)
        out << amount;
    else
        out << std::fixed << std::setprecision (2) << amount;

    return juce::String (out.str()) + juce::String::fromUTF8 (" €");
}

juce::String sizeText (juce::int64 bytes)
{
    const Text* units[] { &Texts::kilobytes, &Texts::megabytes, &Texts::gigabytes };
    auto value = (double) juce::jmax ((juce::int64) 0, bytes) / 1000.0;
    size_t unit = 0;
    // The test uses the rounded tenths that will be shown. 999,940 bytes round to 9999 tenths and
    // stay 999.9 in the first unit; 999,960 round to 10000, move up a unit and show 1. The last
    // unit has no upper limit.
    while (unit + 1 < std::size (units) && std::round (value * 10.0) >= 10000.0)
    {
        value /= 1000.0;
        ++unit;
    }
    auto tenths = (juce::int64) std::llround (value * 10.0);
    // A size above zero never reads as 0: 40 bytes round to 0 tenths and are raised to 1, shown as
    // 0.1. Zero and negative sizes show 0.
    if (bytes > 0)
        tenths = juce::jmax ((juce::int64) 1, tenths);
    auto number = juce::String (tenths / 10);
    if (tenths % 10 != 0)
        number << (Lang::fr ? "," : ".") << juce::String (tenths % 10);
    return tr (*units[unit], number);
}

std::pair<int, int> bpmRange (const juce::String& text)
{
    // atoi stops at the first character that is not a digit and gives 0 when there is none, so
    // "124.5" reads as 124 and an empty text as 0.
    auto leadingInt = [] (const juce::String& s) { return std::atoi (s.trim().toRawUTF8()); };

    const auto low = leadingInt (text.upToFirstOccurrenceOf ("-", false, false));
    const auto second = text.containsChar ('-') ? leadingInt (text.fromFirstOccurrenceOf ("-", false, false)) : low;
    // The high end is never below the low one: "120-" gives (120, 120) and "128-120" gives (128,
    // 128).
    return { low, juce::jmax (low, second) };
}

juce::String prettyLayer (const Sound& sound)
{
    auto layer = sound.layer;

    // One-shots lose their prefix and gain a suffix: "OneShot Adlib" becomes "Ad-lib (one-shot)".
    // Other categories only have known words replaced, and the rest of the name stays.
    if (sound.category == "One-Shots")
        return layer.replace ("OneShot ", "").replace ("Adlib", "Ad-lib") + " (one-shot)";

    return layer.replace ("HarmHigh", tr (Texts::highHarmony))
                .replace ("HarmLow", tr (Texts::lowHarmony))
                .replace ("FullStack", tr (Texts::fullStack))
                .replace ("Adlibs", "Ad-libs");
}

void drawCover (juce::Graphics& g, const juce::Image* image, juce::Rectangle<float> area, float radius)
{
    juce::Path shape;
    shape.addRoundedRectangle (area, radius);

    // Restores the caller's clip region on every way out, including the early return below.
    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (shape);

    if (image != nullptr && image->isValid())
    {
        if (image->getWidth() <= 0 || image->getHeight() <= 0)
            return;

        // The larger ratio makes the image cover the area, and the clip cuts the overflow. A 200 x
        // 100 image in a 50 x 50 area scales by 0.5 to 100 x 50 and loses 25 pixels on each side.
        const auto scale = juce::jmax (area.getWidth() / (float) image->getWidth(), area.getHeight() / (float) image->getHeight());
        const auto w = (float) image->getWidth() * scale, h = (float) image->getHeight() * scale;
        g.drawImage (*image, juce::Rectangle<float> (w, h).withCentre (area.getCentre()));
    }
    else
    {
        g.setColour (Theme::raised);
        g.fillRect (area);
    }
}

void styleEditor (juce::TextEditor& editor, const juce::String& placeholder)
{
    editor.setColour (juce::TextEditor::backgroundColourId, Theme::bg);
    editor.setColour (juce::TextEditor::outlineColourId, Theme::line);
    editor.setColour (juce::TextEditor::focusedOutlineColourId, Theme::blue);
    editor.setColour (juce::TextEditor::textColourId, Theme::text);
    editor.setTextToShowWhenEmpty (placeholder, Theme::muted);
    // A title already set is kept, so styling the editor again with another placeholder leaves the
    // first title in place.
    if (editor.getTitle().isEmpty())
        editor.setTitle (placeholder);
    editor.setFont (shims::font (14.0f));
    editor.setIndents (10, 7);
}

int bulletHeight (const juce::String& text, int width)
{
    const auto textWidth = (int) std::ceil (shims::font (12.5f).getStringWidthFloat (text));
    // 14 pixels of the width are not available to the text. At width 200, a text of 186 gets 19
    // and one of 187 gets 34.
    return textWidth > width - 14 ? 34 : 19;
}

void styleButton (juce::Button& button, juce::Colour background, juce::Colour text)
{
    button.setColour (juce::TextButton::buttonColourId, background);
    button.setColour (juce::TextButton::buttonOnColourId, Theme::blueDark);
    button.setColour (juce::TextButton::textColourOffId, text);
    button.setColour (juce::TextButton::textColourOnId, Theme::bg);
    // TextButton has no outline colour id of its own; JUCE's stock look draws a button's edge with
    // the ComboBox one.
    button.setColour (juce::ComboBox::outlineColourId, Theme::line);
}

bool paintSidePage (juce::Graphics& g, const juce::Component& page, bool hasPack, const juce::String& placeholder)
{
    g.fillAll (Theme::bg);
    g.setColour (Theme::line);
    g.fillRect (0, 0, 1, page.getHeight());

    // The graphics context keeps the rule's colour here, so the caller sets its own colour and
    // font before painting the rest.
    if (hasPack)
        return true;

    g.setColour (Theme::muted);
    g.setFont (shims::font (13.0f));
    TextFit::drawFittedText (g, placeholder, page.getLocalBounds().reduced (20), juce::Justification::centred, 2);
    return false;
}

void paintRowSeparator (juce::Graphics& g, int width, int height)
{
    // A row of 8 pixels or less has nothing left between the insets. At width 100 the rule runs
    // from 4 to 96.
    if (width - 4 > 4)
    {
        g.setColour (Theme::line);
        g.fillRect (4, height - 1, width - 8, 1);
    }
}
