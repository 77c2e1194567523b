#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class LibraryProcessor;
class LibraryView;

// The plug-in's window: settles the interface language, fixes the size limits and holds the one
// view, which it rebuilds on request (after a language switch).
class LibraryEditor : public juce::AudioProcessorEditor,
                      public juce::DragAndDropContainer
{
public:
    explicit LibraryEditor (LibraryProcessor&);
    ~LibraryEditor() override;

    void resized() override;

    // A drag of sounds leaving the window: the selected sounds already on disk, for copying only.
    bool shouldDropFilesWhenDraggedExternally (const juce::DragAndDropTarget::SourceDetails&,
                                               juce::StringArray& files, bool& canMoveFiles) override;

    // (Re)creates the view, keeping My library when it was shown.
    void build();

    LibraryView* getView() const noexcept { return view.get(); }

    // French when the settings say "fr", English for any other value; the system's language
    // when the settings say nothing.
    static bool frenchFor (const juce::String& savedLanguage, const juce::String& systemLanguage);

    static constexpr int minWidth = 900, maxWidth = 1800, minHeight = 520, maxHeight = 1300;
    static constexpr int defaultWidth = 1100, defaultHeight = 660;

private:
    LibraryProcessor& processor;
    std::unique_ptr<LibraryView> view;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LibraryEditor)
};
