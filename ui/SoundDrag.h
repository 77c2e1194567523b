#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "service/DraggedFiles.h"
#include "service/SoundFiles.h"
#include "stretch/Matching.h"

#include <functional>
#include <memory>

class ApiClient;
class MatchedRenders;

// What a drag of sounds from the sounds table carries onto a track, with no view: each sound's
// file, or its matched copy (the host's tempo, the project's key) once rendered. The copies are
// rendered on the renders' threads; the page is told when one is there. Every file handed over is
// remembered (see DraggedFiles): the host's project may use it.
class SoundDrag
{
public:
    // copyRendered: a copy this drag started has been written (or has failed).
    SoundDrag (ApiClient& api, MatchedRenders& renders, std::function<void()> copyRendered);
    ~SoundDrag();

    // What the table hands to the framework for a drag of its selection.
    static juce::var descriptionFor (const juce::SparseSet<int>& rows);

    struct Files
    {
        juce::StringArray paths;
        // When nothing goes out yet: why, and to drag again.
        juce::String hint;
    };
    // The files a drag of these sounds carries, remembered as handed to the host. A copy still
    // missing is started, and holds the whole drag back: a selection arrives whole, in a second.
    Files filesFor (const juce::Array<SoundFiles::Wanted>& sounds, const Matching& matching, bool offline);

    // Starts the matched copy a drag of the sound will carry, from its file on disk, when it needs
    // one that is neither there nor on its way; true when it started one.
    bool prepareCopy (const SoundFiles::Wanted& sound, const juce::File& file, const Matching& matching);

private:
    ApiClient& api;
    MatchedRenders& renders;
    std::function<void()> copyRendered;
    DraggedFiles handedOver;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    JUCE_DECLARE_NON_COPYABLE (SoundDrag)
};
