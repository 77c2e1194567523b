#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class BriefSender;

// The instrumental of the brief: a zone that shows the file taken (or the upload's progress) and
// lights up while files are dragged over the page, with a "Choose a file" button under its right
// end. The file goes to the brief's sender; the page forwards the drags it receives anywhere.
class InstrumentalDrop : public juce::Component
{
public:
    explicit InstrumentalDrop (BriefSender& sender);
    ~InstrumentalDrop() override;

    // 500 MB, in the decimal megabytes every size of the interface is given in.
    static constexpr juce::int64 maxBytes = 500 * 1000 * 1000;
    // Around the zone, room for its outline's edge; under it, the button's row.
    static constexpr int margin = 4, buttonGap = 6, buttonWidth = 150, buttonHeight = 26;

    BriefSender& sender;
    juce::TextButton chooseButton;
    // The zone, in this component's space.
    juce::Rectangle<int> zone;
    bool dragOver = false;
    // While it says so the zone is not drawn (the form shows only that it waits for the offers).
    std::function<bool()> waiting;

    // Puts the zone at a place of the parent, the button under it.
    void place (juce::Rectangle<int> zoneInParent);

    // Whether any of these files is of a kind the brief takes.
    static bool accepts (const juce::StringArray& files);
    // Takes the first file of a kind the brief takes.
    void drop (const juce::StringArray& files);
    void setDragOver (bool over);
    // Hands a file to the sender, unless a brief is on its way or the file is too large.
    void setInstrumental (const juce::File& file);

    // What the zone says: the file taken with its size, the upload's progress, or where to drop.
    juce::String zoneText() const;
    // Where the chooser opens: the user's Music folder, or the home folder without one.
    static juce::File chooserFolder();

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    std::unique_ptr<juce::FileChooser> chooser;
    // The framework's chooser gives sizes in binary units and in English; its rows use ours.
    std::unique_ptr<juce::LookAndFeel> chooserLook;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    void openChooser();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InstrumentalDrop)
};
