/*
 * Chooses the files a drag of sounds takes along. filesFor() takes each sound's matched copy when
 * it is there, or its own file when no copy is wanted, and has prepareCopy() start the renders
 * that are missing. It returns either paths or a hint, never both. A finished render comes back
 * through copyRendered.
 */
#include "ui/SoundDrag.h"
#include "service/ApiClient.h"
#include "stretch/MatchedRenders.h"
#include "ui/Strings.h"

SoundDrag::SoundDrag (ApiClient& apiIn, MatchedRenders& rendersIn, std::function<void()> rendered)
    : api (apiIn), renders (rendersIn), copyRendered (std::move (rendered))
{
}

// A render may end after this object is gone: its callback shares the flag and finds it false.
SoundDrag::~SoundDrag()
{
    *alive = false;
}

juce::var SoundDrag::descriptionFor (const juce::SparseSet<int>& rows)
{
    // A void description makes the table start no drag.
    return rows.isEmpty() ? juce::var() : juce::var ("divova.tovel.sounds");
}

SoundDrag::Files SoundDrag::filesFor (const juce::Array<SoundFiles::Wanted>& sounds, const Matching& matching, bool offline)
{
    Files out;
    int stillMatching = 0;

    for (const auto& s : sounds)
    {
        const auto file = api.localFileFor (s.pack, s.sound);
        const auto copy = matching.copyFor (s.pack, s.sound, file);
        // A sound matched to the host's tempo or the project's key goes out as its matched copy,
        // once rendered.
        if (copy != juce::File() && copy.existsAsFile())
            out.paths.add (copy.getFullPathName());
        else if (copy != juce::File() && file.existsAsFile())
        {
            prepareCopy (s, file, matching);
            // Counted too when prepareCopy() returned false because the render is already running.
            ++stillMatching;
        }
        else if (copy == juce::File() && file.existsAsFile())
            out.paths.add (file.getFullPathName());
    }

    // Copies still rendering hold the whole drag back.
    if (stillMatching > 0 && ! out.paths.isEmpty())
    {
        // With 3 files ready and 2 copies rendering, the hint gets 3 and 5.
        out.hint = tr (Texts::matchingSomeReady, juce::String (out.paths.size()), juce::String (out.paths.size() + stillMatching));
        out.paths.clear();
        return out;
    }

    // Also reached when none is ready and copies are rendering, hence the test for busy renders
    // first.
    if (out.paths.isEmpty())
        out.hint = tr (renders.isBusy() ? Texts::matchingDragAgain : (offline ? Texts::needsNetwork : Texts::downloadingDragAgain));
    else
        handedOver.add (out.paths);
    return out;
}

bool SoundDrag::prepareCopy (const SoundFiles::Wanted& sound, const juce::File& file, const Matching& matching)
{
    const auto copy = matching.copyFor (sound.pack, sound.sound, api.localFileFor (sound.pack, sound.sound));
    if (copy == juce::File() || copy.existsAsFile() || renders.isRendering (copy))
        return false;

    renders.renderCopy (file, copy, matching.targetFor (sound.pack, sound.sound), [this, flag = alive] (const juce::File&)
    {
        // The flag is tested before copyRendered, which is a member and gone with the object.
        if (*flag && copyRendered != nullptr)
            copyRendered();
    });
    return true;
}
