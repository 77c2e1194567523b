/*
 * Takes one instrumental, by drop or through a file chooser, and hands it to the brief's sender;
 * both ways end in setInstrumental(), which can refuse it. The file taken and the upload's
 * progress are not kept here: paint() and zoneText() read them from the sender each time. The
 * component itself holds the drag highlight, the zone's rectangle and the chooser, whose answer
 * may come after the component is gone.
 */
#include "ui/InstrumentalDrop.h"
#include "ui/BriefSender.h"
#include "ui/Strings.h"
#include "ui/Theme.h"
#include "ui/TextFit.h"

namespace
{
    // The chooser's rows with each file's size as the rest of the interface gives it.
    struct ChooserLook : juce::LookAndFeel_V4
    {
        void drawFileBrowserRow (juce::Graphics& g, int width, int height, const juce::File& file, const juce::String& filename,
                                 juce::Image* icon, const juce::String&, const juce::String& time, bool isDirectory, bool selected,
                                 int index, juce::DirectoryContentsDisplayComponent& list) override
        {
            // Only the size text is replaced, and a folder gets none; the rest of the row is the
            // framework's.
            LookAndFeel_V4::drawFileBrowserRow (g, width, height, file, filename, icon, isDirectory ? juce::String() : sizeText (file.getSize()),
                                                time, isDirectory, selected, index, list);
        }
    };

    // The chooser's wildcard list in openChooser() repeats these kinds; keep the two the same.
    const char* const acceptedExtensions = "wav;aif;aiff;mp3;flac;m4a;zip";

    bool hasAcceptedExtension (const juce::String& path)
    {
        // The extension comes with its dot, so "beat.WAV" gives "WAV", which matches because case
        // is ignored. A name without an extension matches nothing.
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

InstrumentalDrop::~InstrumentalDrop()
{
    *alive = false;
    // The chooser goes before the look its dialog may be using. Left to the members' own
    // destruction, which runs in reverse order of declaration, the look would go first.
    chooser.reset();
    chooserLook.reset();
}

void InstrumentalDrop::place (juce::Rectangle<int> zoneInParent)
{
    // The exact reverse of resized(). A 400 x 100 zone gives a component of 408 x 140: 4 on each
    // side, plus 6 + 26 below for the button. resized() takes the same amounts off again and gets
    // 400 x 100 back.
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
    // Cleared even when no file fits, since a drop ends the drag either way.
    dragOver = false;
    for (const auto& f : files)
        if (hasAcceptedExtension (f))
        {
            setInstrumental (juce::File (f));
            // Only the first file of an accepted kind is tried; if it is refused, the later ones
            // are not.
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
    // Refused without a message, and the sender keeps the file it has.
    if (sender.sending)
        return;

    // Exactly 500,000,000 bytes still passes. The message is given as a function, so its text is
    // looked up when that function is called.
    if (file.getSize() > maxBytes)
        return sender.setStatus ([] { return tr (Texts::fileTooLarge); });

    sender.setInstrumental (file);
    repaint();
}

juce::File InstrumentalDrop::chooserFolder()
{
    const auto music = juce::File::getSpecialLocation (juce::File::userMusicDirectory);
    return music.isDirectory() ? music : juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

void InstrumentalDrop::openChooser()
{
   #if JUCE_LINUX || JUCE_BSD
    // The framework's own dialog, in the interface's language: the system's (zenity or kdialog)
    // would speak the desktop's. Its texts are read while it is built, through the framework's
    // translations, which are ours only for that moment.
    constexpr bool nativeDialog = false;
    // One line per text in the framework's translation format, "English" = "translation". The
    // English side has to be the framework's own wording, as it is the key looked up.
    juce::String mappings;
    // (The freeing's "Cancel" is the same word.)
    for (const auto* text : { &Texts::chooserOpen, &Texts::cancelFreeing, &Texts::chooserFile, &Texts::chooserUp, &Texts::chooserHome,
                              &Texts::chooserDocuments, &Texts::chooserMusic, &Texts::chooserPictures, &Texts::chooserDesktop })
        mappings << juce::String (text->english).quoted() << " = " << tr (*text).quoted() << "\n";
    juce::LocalisedStrings::setCurrentMappings (new juce::LocalisedStrings (mappings, false));
   #else
    constexpr bool nativeDialog = true;
   #endif

    // Kept as a member because the chooser has to outlive this call until the user answers. A
    // second call replaces the first chooser.
    chooser = std::make_unique<juce::FileChooser> (tr (Texts::yourInstrumental), chooserFolder(),
                                                   "*.wav;*.aif;*.aiff;*.mp3;*.flac;*.m4a;*.zip", nativeDialog);
    // The callback holds its own share of the flag, so it can still read it once the component is
    // destroyed, and it checks it before touching any member. Cancelling gives an empty result,
    // which is not an existing file.
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [this, flag = alive] (const juce::FileChooser& c)
    {
        if (*flag && c.getResult().existsAsFile())
            setInstrumental (c.getResult());
    });

   #if JUCE_LINUX || JUCE_BSD
    // Drops the mappings set above, which the framework owns and deletes.
    juce::LocalisedStrings::setCurrentMappings (nullptr);
    // The dialog the chooser just put on the desktop.
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* box = dynamic_cast<juce::FileChooserDialogBox*> (desktop.getComponent (i)))
        {
            // Made at the first opening and reused; the dialog only refers to it, so it stays a
            // member.
            if (chooserLook == nullptr)
                chooserLook = std::make_unique<ChooserLook>();
            box->setLookAndFeel (chooserLook.get());
            break;
        }
   #endif
}

//==============================================================================
void InstrumentalDrop::paint (juce::Graphics& g)
{
    // Only the zone is skipped; the button is a child and draws itself.
    if (waiting != nullptr && waiting())
        return;

    g.setColour (dragOver ? Theme::blue.withAlpha ((juce::uint8) 0x1f) : Theme::panel);
    g.fillRoundedRectangle (zone.toFloat(), 8.0f);
    g.setColour (dragOver ? Theme::blue : Theme::line);
    // Moved in by half a pixel and made one smaller, so the line's centre runs just inside the
    // zone's edge; the margin takes the rest of its 1.5 width. The size is held at 0 for an empty
    // zone.
    g.drawRoundedRectangle (zone.toFloat().translated (0.5f, 0.5f).withSize (juce::jmax (0.0f, (float) zone.getWidth() - 1.0f),
                                                                              juce::jmax (0.0f, (float) zone.getHeight() - 1.0f)), 8.0f, 1.5f);

    const auto progress = sender.uploadProgress;
    // Only a value from 0 to just under 1 counts as an upload under way. At 0.25 a zone 400 wide
    // is filled for 100 pixels.
    if (progress >= 0.0f && progress < 1.0f)
    {
        g.setColour (Theme::blue.withAlpha ((juce::uint8) 0x4c));
        g.fillRoundedRectangle (zone.toFloat().withWidth (juce::jmax (0.0f, progress * (float) zone.getWidth())), 8.0f);
    }

    g.setColour (sender.instrumental.existsAsFile() ? Theme::text : Theme::muted);
    g.setFont (shims::font (13.0f));
    TextFit::drawFittedText (g, zoneText(), zone.reduced (12), juce::Justification::centred, 2);
}

// A running upload comes before the file taken, and that before the invitation to drop. The
// percentage is cut, not rounded: 0.999 reads 99 %. The disk is asked each time, so a file that
// has since been deleted brings the invitation back at the next repaint.
juce::String InstrumentalDrop::zoneText() const
{
    const auto& file = sender.instrumental;
    const auto progress = sender.uploadProgress;
    if (progress >= 0.0f && progress < 1.0f)
        return tr (Texts::sendingFile, file.getFileName()) + "  " + juce::String ((int) (progress * 100.0f)) + " %";
    if (file.existsAsFile())
        return juce::String::fromUTF8 ("✓  ") + file.getFileName() + "  (" + sizeText (file.getSize()) + ")";
   #if JUCE_MAC
    return tr (Texts::dropInstrumental);
   #else
    return tr (Texts::dropInstrumentalFileManager);
   #endif
}
