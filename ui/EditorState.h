#pragma once

#include "ui/BriefSender.h"
#include "ui/FilterBar.h"
#include "ui/PreviewController.h"
#include "ui/Purchases.h"

#include <optional>

// What one plug-in instance's editor was showing, kept by the instance so that a rebuilt view (a
// language or a size switch, the editor closed and opened again) comes back to it: the page, the
// search, the filters and the pack chosen, the sign-in under way, and the brief being written with
// its sending. The view writes it as it goes away and reads it when it is made. The instance's
// preview and its claims and purchases live here too, for its views to command.
struct EditorState
{
    EditorState (Session& session, PreviewPlayer& player) : brief (session.api), previews (session, player), purchases (session) {}

    enum class Page { store, library, custom };

    // Empty until a view of this instance has gone away.
    std::optional<Page> page;
    juce::String search;
    std::optional<Filters> filters;
    juce::String selectedPack;
    // How far the pack grid and the sounds table were scrolled, and the sounds chosen.
    int gridScroll = 0, soundsScroll = 0;
    std::vector<SoundFiles::Key> soundsSelected;
    // The sounds page's filters of the sounds that fit the project's key and tempo.
    bool soundsFitKey = false, soundsFitTempo = false;

    // The sign-in panel, when it was open: the e-mail typed, and the code once asked for.
    struct SignIn
    {
        bool shown = false, codeStep = false;
        juce::String email, code;
    } signIn;

    BriefSender brief;
    PreviewController previews;
    Purchases purchases;

    JUCE_DECLARE_NON_COPYABLE (EditorState)
};
