#pragma once

#include "ui/BriefSender.h"
#include "ui/FilterBar.h"
#include "ui/PreviewController.h"
#include "ui/Purchases.h"

#include <optional>

// What one plug-in instance's editor was showing, kept by the instance so that a rebuilt view (a
// language or a size switch, the editor closed and opened again) comes back to it: the page, the
// search, each grid page's filters and the pack chosen, the sign-in panel, the ticks, question,
// scrolls and focus of the moment, and the brief being written with its sending. The view writes
// it as it goes away and reads it when it is made. The instance's preview and its claims and
// purchases live here too, for its views to command.
struct EditorState
{
    EditorState (Session& session, PreviewPlayer& player) : brief (session.api, &session), previews (session, player), purchases (session) {}

    enum class Page { store, library, custom };

    // Empty until a view of this instance has gone away.
    std::optional<Page> page;
    // The grid page (the Store or My library) shown, or waiting under Made to order: the pack
    // chosen is one of its packs.
    Page gridPage = Page::store;
    juce::String search;
    // Each grid page's filters, as its packs were filtered: a page's filters go back only onto
    // that page's packs.
    std::optional<Filters> storeFilters, libraryFilters;
    std::optional<Filters>& filtersOf (Page grid) { return grid == Page::store ? storeFilters : libraryFilters; }
    juce::String selectedPack;
    // How far the pack grid, the sounds table and the brief's form were scrolled, and the sounds
    // chosen.
    int gridScroll = 0, soundsScroll = 0, formScroll = 0;
    std::vector<SoundFiles::Key> soundsSelected;
    // The sounds page's filters of the sounds that fit the project's key and tempo.
    bool soundsFitKey = false, soundsFitTempo = false;

    // The free pack's two consents ticked on the Store's pack page, for that pack.
    struct Consent
    {
        juce::String packId;
        bool licence = false, updates = false;
    } consent;

    // The question the disk space bar was asking about a pack's sounds, with its tick.
    struct DiskQuestion
    {
        juce::String packId;
        int question = 0;   // DiskSpaceBar::Question, 0 for none
        bool includeUsed = false;
    } diskQuestion;

    // The control that had the keyboard focus, by its path of child indexes from the view.
    std::vector<int> focusPath;

    // Whether the sign-in panel was open, and the pack whose Buy asked for it (bought once signed
    // in); the sign-in step itself is the process's (Session::signInStep), shown by every panel.
    struct SignIn
    {
        bool shown = false;
        juce::String pendingPack;
    } signIn;

    BriefSender brief;
    PreviewController previews;
    Purchases purchases;

    JUCE_DECLARE_NON_COPYABLE (EditorState)
};
