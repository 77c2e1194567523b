#include "ui/TextFit.h"
#include "ui/Strings.h"

#include <cmath>

namespace
{
    TextFit::Recorder* recorder = nullptr;

    bool matches (const juce::String& text, const char* utf8)
    {
        const auto pattern = juce::String::fromUTF8 (utf8);
        const auto at = pattern.indexOf ("{}");
        if (at < 0)
            return text == pattern;

        const auto before = pattern.substring (0, at), after = pattern.substring (at + 2);
        return text.length() >= before.length() + after.length() && text.startsWith (before) && text.endsWith (after);
    }
}

bool TextFit::isFixed (const juce::String& text)
{
    if (text.isEmpty())
        return false;

    for (const auto& entry : Texts::all)
        if (matches (text, entry.text->english) || matches (text, entry.text->french))
            return true;

    // Captions that are the same in both languages and not worth a line in Strings.h.
    return text == "?" || text == "BPM";
}

int TextFit::width (const juce::String& text, const juce::Font& font)
{
    return (int) std::ceil (font.getStringWidthFloat (text) - 0.01f);
}

void TextFit::check (const juce::String& text, const juce::Font& font, float boxWidth)
{
    if (recorder == nullptr)
        return;

    // Each line of a text that breaks its lines itself is measured on its own.
    for (const auto& line : juce::StringArray::fromLines (text))
    {
        const auto needed = width (line, font);
        if ((float) needed > boxWidth && isFixed (text))
            recorder->misses.push_back ({ line, needed, (int) boxWidth });
    }
}

float TextFit::wrappedHeight (const juce::String& text, const juce::Font& font, float width)
{
    juce::AttributedString attributed;
    attributed.append (text, font);
    attributed.setWordWrap (juce::AttributedString::byWord);
    juce::TextLayout layout;
    layout.createLayout (attributed, juce::jmax (1.0f, width));
    return layout.getHeight();
}

void TextFit::checkWrapped (const juce::String& text, const juce::Font& font, juce::Rectangle<float> box)
{
    if (recorder == nullptr || ! isFixed (text))
        return;

    const auto needed = wrappedHeight (text, font, box.getWidth());
    if (needed > box.getHeight() + 0.5f)
        recorder->misses.push_back ({ text, (int) std::ceil (needed), (int) box.getHeight() });
}

void TextFit::drawText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
                        juce::Justification justification, bool useEllipsis)
{
    check (text, g.getCurrentFont(), (float) area.getWidth());
    g.drawText (text, area, justification, useEllipsis);
}

void TextFit::drawText (juce::Graphics& g, const juce::String& text, int x, int y, int w, int h,
                        juce::Justification justification, bool useEllipsis)
{
    drawText (g, text, { x, y, w, h }, justification, useEllipsis);
}

TextFit::Recorder::Recorder()
{
    jassert (recorder == nullptr);
    recorder = this;
}

TextFit::Recorder::~Recorder()
{
    recorder = nullptr;
}
