#include "plugin/PluginEditor.h"
#include "plugin/PluginProcessor.h"

LibraryEditor::LibraryEditor (LibraryProcessor& p)
    : AudioProcessorEditor (p), processor (p)
{
    setResizable (true, true);
    setResizeLimits (minWidth, minHeight, maxWidth, maxHeight);
    setSize (defaultWidth, defaultHeight);
}

LibraryEditor::~LibraryEditor() = default;

void LibraryEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff121212));
}

void LibraryEditor::resized() {}
