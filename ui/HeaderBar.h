#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/EditorState.h"

// The strip at the top of the view: the title, the three page tabs, the search field, the
// account's e-mail and buttons, "Offline", the update, help and language buttons. It shows what
// the view tells it and passes on what the user asks for; the view decides what follows.
class HeaderBar : public juce::Component
{
public:
    using Page = EditorState::Page;

    HeaderBar();

    // What the user asked for. The search field's own callbacks are set by the view.
    std::function<void (Page)> onPage;
    std::function<void()> onSignOut, onAccount, onSwitchLanguage, onHelp, onUpdate;

    juce::TextButton storeTab, libraryTab, customTab, signOutButton, accountButton;
    juce::TextButton languageButton, helpButton { "?" }, updateButton;
    juce::TextEditor searchBox;
    juce::Label emailLabel;
    // "Offline" where the version announcement sits, with the reason in its tooltip.
    juce::Label offlineBadge;

    // The tab of the page shown stands out.
    void showPage (Page page);
    // The account's buttons and e-mail (when known) while signed in.
    void showAccount (bool signedIn, const juce::String& email);
    void showOffline (bool offline, const juce::String& why);
    // A newer version than this one is out.
    void showUpdate (const juce::String& version);

    static constexpr int height = 52, titleX = 16, titleWidth = 190;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    // A window too narrow for the header's set widths and a 160-pixel search field: the title
    // keeps "divova.tovél" only and each button takes what its caption needs.
    bool isCompact() const;
    int widthFor (const juce::Button& button, int preferred) const;
    int brandWidth() const;

    // Not a group of its own for assistive technologies: its controls are the view's.
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override { return createIgnoredAccessibilityHandler (*this); }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HeaderBar)
};
