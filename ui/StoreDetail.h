#pragma once

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/LibraryLook.h"

#include "service/Records.h"

class ApiClient;
class PreviewPlayer;

// The right-hand page of the Store: the selected catalogue pack with its header, the action
// button (buy, get free, open), the extract's waveform and preview, what the pack contains, the
// consent boxes of a free pack and the purchase status line.
class StoreDetail : public juce::Component,
                    public juce::ListBoxModel,
                    public juce::ChangeListener,
                    public juce::Timer
{
public:
    // First member: the house look is on before any child exists.
    LibraryLook::Use look { *this };

    StoreDetail (ApiClient& api, PreviewPlayer& player);
    ~StoreDetail() override;

    std::function<void (const StorePack&)> onBuy, onOpen;

    juce::Label status;
    juce::ToggleButton licenceBox, updatesBox;
    ApiClient& api;
    PreviewPlayer& player;
    StorePack pack;
    juce::Image cover;
    juce::Array<Sound> sounds;

    // One line of the content list: a section header, the group line, or a layer.
    struct Row
    {
        juce::String title, detail;
        bool header = false, toggle = false;
    };

    juce::Array<Row> rows;
    bool groupExpanded = false;
    juce::ListBox list { "contents", this };
    juce::TextButton actionButton, previewButton;
    // The extract's waveform, read with a format list of this page's own.
    struct Formats : juce::AudioFormatManager { Formats() { registerBasicFormats(); } } formats;
    juce::AudioThumbnailCache thumbnailCache { 4 };
    juce::AudioThumbnail thumbnail;
    juce::String extractPath;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    // Shows a pack (an empty id shows the placeholder) and starts loading its extract and content.
    void show (const StorePack& pack, const juce::Image& cover);
    void rebuildRows();

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;
    juce::String getNameForRow (int row) override;
    void returnKeyPressed (int row) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // The waveform panel's rectangle, as resized() placed it.
    juce::Rectangle<int> waveformArea() const { return waveform; }
    juce::Rectangle<int> waveform;

    // The page from the top: margin, cover and title block, buttons, waveform, then the rest.
    struct Layout
    {
        static constexpr int margin = 16, coverSize = 88, top = 100, buttonsHeight = 32, gap = 10, waveformHeight = 44;
    };

private:
    void togglePreview();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StoreDetail)
};
