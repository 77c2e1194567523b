/*
 * Takes one audio or zip file for the brief, by drop or by file chooser, and draws its state. Both
 * ways end in setInstrumental(), which checks that no brief is being sent and that the size is
 * within the limit before the sender gets the file. The file and the upload progress are read from
 * the sender at each paint; only the drag highlight and the layout are kept here.
 */
#include "ui/InstrumentalDrop.h"
#include "ui/BriefSender.h"
#include "ui/Strings.h"
#include "ui/Theme.h"
#include "ui/TextFit.h"

namespace
{
    const char* const acceptedExtensions = "wav;aif;aiff;mp3;flac;m4a;zip";

    // Compares without the dot and without regard to case: "Beat.WAV" gives "WAV", which matches
    // "wav". A path with no extension gives "", which is not in the list.
    bool hasAcceptedExtension (const juce::String& path)
    {
        return juce::StringArray::fromTokens (acceptedExtensions, ";", {})
                   .contains (juce::File (path).getFileExtension().trimCharactersAtStart ("."), true);
    }
}

InstrumentalDrop::InstrumentalDrop (BriefSender& briefSender) : sender (briefSender)
{
    chooseButton.setButtonText (tr (Texts::chooseFile));
    styleButton (chooseButton, Theme::panel, Theme::text);
    chooseButton.onClick = [this] { openChooser(); };
    addAndMakeVisible (chooseButton);
}

// The chooser's callback holds a copy of the flag, so it can still read it after this component is
// gone and then leaves the component alone.
InstrumentalDrop::~InstrumentalDrop()
{
    *alive = false;
    chooser.reset();
}

// resized() undoes this sum, so the two must change together. A zone of 300 by 100 gives bounds of
// 308 by 140: 4 on each side, then 6 + 26 below for the button. Taking these off again leaves 300
// by 100.
void InstrumentalDrop::place (juce::Rectangle<int> zoneInParent)
{
    setBounds (zoneInParent.expanded (margin).withTrimmedBottom (-(buttonGap + buttonHeight)));
}

void InstrumentalDrop::resized()
{
    auto area = getLocalBounds().reduced (margin);
    chooseButton.setBounds (area.removeFromBottom (buttonHeight).removeFromRight (buttonWidth));
    area.removeFromBottom (buttonGap);
    zone = area;
}

//==============================================================================
bool InstrumentalDrop::accepts (const juce::StringArray& files)
{
    for (const auto& f : files)
        if (hasAcceptedExtension (f))
            return true;
    return false;
}

void InstrumentalDrop::drop (const juce::StringArray& files)
{
    // The drop ends the drag, so the highlight goes even if no file is taken.
    dragOver = false;
    for (const auto& f : files)
        if (hasAcceptedExtension (f))
        {
            setInstrumental (juce::File (f));
            break;
        }
    repaint();
}

void InstrumentalDrop::setDragOver (bool over)
{
    dragOver = over;
    repaint();
}

void InstrumentalDrop::setInstrumental (const juce::File& file)
{
    if (sender.sending)
        return;

    // A file of exactly maxBytes passes. A file that does not exist has size 0, so this test lets
    // it through.
    if (file.getSize() > maxBytes)
        return sender.setStatus ([] { return tr (Texts::fileTooLarge); });

    sender.setInstrumental (file);
    repaint();
}

void InstrumentalDrop::openChooser()
{
    // Held in a member because the chooser must outlive this call while its window is open. The
    // patterns repeat acceptedExtensions, so a new kind of file has to be added in both places.
    chooser = std::make_unique<juce::FileChooser> (tr (Texts::yourInstrumental), juce::File(),
                                                   "*.wav;*.aif;*.aiff;*.mp3;*.flac;*.m4a;*.zip");
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [this, flag = alive] (const juce::FileChooser& c)
    {
        // The flag is tested first, before anything touches this component. A cancelled chooser
        // returns an empty File, which does not exist and so changes nothing.
        if (*flag && c.getResult().existsAsFile())
            setInstrumental (c.getResult());
    });
}

//==============================================================================
void InstrumentalDrop::paint (juce::Graphics& g)
{
    if (waiting != nullptr && waiting())
        return;

    g.setColour (dragOver ? Theme::blue.withAlpha ((juce::uint8) 0x1f) : Theme::panel);
    g.fillRoundedRectangle (zone.toFloat(), 8.0f);
    g.setColour (dragOver ? Theme::blue : Theme::line);
    g.drawRoundedRectangle (zone.toFloat().translated (0.5f, 0.5f).withSize (juce::jmax (0.0f, (float) zone.getWidth() - 1.0f),
                                                                              juce::jmax (0.0f, (float) zone.getHeight() - 1.0f)), 8.0f, 1.5f);

    const auto progress = sender.uploadProgress;
    // An upload counts as running from 0 up to but not including 1; outside that no bar is drawn.
    // At 0.25 a zone 300 wide is filled for 75.
    if (progress >= 0.0f && progress < 1.0f)
    {
        g.setColour (Theme::blue.withAlpha ((juce::uint8) 0x4c));
        g.fillRoundedRectangle (zone.toFloat().withWidth (juce::jmax (0.0f, progress * (float) zone.getWidth())), 8.0f);
    }

    g.setColour (sender.instrumental.existsAsFile() ? Theme::text : Theme::muted);
    g.setFont (shims::font (13.0f));
    TextFit::drawFittedText (g, zoneText(), zone.reduced (12), juce::Justification::centred, 2);
}

juce::String InstrumentalDrop::zoneText() const
{
    const auto& file = sender.instrumental;
    const auto progress = sender.uploadProgress;
    // Progress takes precedence over the file's size. The percentage is cut, not rounded: 0.257
    // shows 25 %.
    if (progress >= 0.0f && progress < 1.0f)
        return tr (Texts::sendingFile, file.getFileName()) + "  " + juce::String ((int) (progress * 100.0f)) + " %";
    if (file.existsAsFile())
        return juce::String::fromUTF8 ("✓  ") + file.getFileName() + "  (" + juce::String ((double) file.getSize() / 1048576.0, 1) + " MB)";
    return tr (Texts::dropInstrumental);
}
