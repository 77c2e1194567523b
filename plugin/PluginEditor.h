#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class LibraryProcessor;

// The plug-in's window: fixes the size limits and holds the interface.
class LibraryEditor : public juce::AudioProcessorEditor,
                      public juce::DragAndDropContainer
{
public:
    explicit LibraryEditor (LibraryProcessor&);
    ~LibraryEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    static constexpr int minWidth = 900, maxWidth = 1800, minHeight = 520, maxHeight = 1300;
    static constexpr int defaultWidth = 1100, defaultHeight = 660;

private:
    LibraryProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LibraryEditor)
};
