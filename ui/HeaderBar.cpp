/*
 * Lays out and paints the top strip and turns clicks on its buttons into the callbacks the view
 * sets. The show methods keep their state in the children themselves, as captions, colours and
 * visibility, and all but showPage() then run resized(), which places the children by what is
 * visible. Layout and painting both ask isCompact(), which adds up the set widths of the visible
 * controls, so visibility has to be settled before either runs.
 */
#include "ui/HeaderBar.h"
#include "ui/LibraryLook.h"
#include "ui/Strings.h"
#include "ui/Theme.h"

#include <cmath>

HeaderBar::HeaderBar()
    : storeTab (tr (Texts::storeTab)),
      libraryTab (tr (Texts::libraryTab)),
      customTab (tr (Texts::customTab)),
      signOutButton (tr (Texts::signOut)),
      accountButton (tr (Texts::myAccount))
{
    // The account buttons start out visible, so until showAccount() says otherwise the strip is
    // laid out as if signed in.
    for (auto* button : { &storeTab, &libraryTab, &customTab, &signOutButton, &accountButton, &languageButton, &helpButton })
        addAndMakeVisible (button);
    // Added hidden; showUpdate() reveals it and nothing in this class hides it again.
    addChildComponent (updateButton);

    helpButton.setTooltip (tr (Texts::help));
    helpButton.setTitle (tr (Texts::help));
    languageButton.setButtonText (tr (Texts::switchLanguage));
    languageButton.setTooltip (tr (Texts::switchLanguageTip));
    languageButton.setTitle (tr (Texts::switchLanguageTip));

    // The inner lambda refers to the member itself, not to a copy: the callbacks are still empty
    // here and are set later, and a copy would stay empty for good. A callback that is not set is
    // skipped.
    const auto ask = [] (const std::function<void()>& callback) { return [&callback] { if (callback) callback(); }; };
    storeTab.onClick = [this] { if (onPage) onPage (Page::store); };
    libraryTab.onClick = [this] { if (onPage) onPage (Page::library); };
    customTab.onClick = [this] { if (onPage) onPage (Page::custom); };
    signOutButton.onClick = ask (onSignOut);
    accountButton.onClick = ask (onAccount);
    languageButton.onClick = ask (onSwitchLanguage);
    helpButton.onClick = ask (onHelp);
    updateButton.onClick = ask (onUpdate);

    styleEditor (searchBox, tr (Texts::searchPlaceholder));
    searchBox.setTitle (tr (Texts::searchPlaceholder));
    addAndMakeVisible (searchBox);

    offlineBadge.setText (tr (Texts::offline), juce::dontSendNotification);
    offlineBadge.setColour (juce::Label::textColourId, Theme::muted);
    offlineBadge.setFont (shims::font (12.0f));
    offlineBadge.setJustificationType (juce::Justification::centred);
    addChildComponent (offlineBadge);

    emailLabel.setColour (juce::Label::textColourId, Theme::muted);
    emailLabel.setFont (shims::font (12.0f));
    emailLabel.setJustificationType (juce::Justification::centredRight);
    addAndMakeVisible (emailLabel);
}

// Within this class the buttons get their colours only here, so it has to run once whichever page
// comes first. Any page other than custom or store selects the library tab.
void HeaderBar::showPage (Page page)
{
    auto* active = page == Page::custom ? &customTab : (page == Page::store ? &storeTab : &libraryTab);

    for (auto* tab : { &storeTab, &libraryTab, &customTab })
        styleButton (*tab, tab == active ? Theme::blueDark : Theme::panel, tab == active ? Theme::bg : Theme::text);
    for (auto* button : { &accountButton, &signOutButton, &languageButton, &helpButton })
        styleButton (*button, Theme::panel, Theme::text);
    styleButton (updateButton, Theme::blueDark, Theme::bg);
}

void HeaderBar::showAccount (bool signedIn, const juce::String& email)
{
    signOutButton.setVisible (signedIn);
    accountButton.setVisible (signedIn);
    emailLabel.setText (signedIn ? email : juce::String(), juce::dontSendNotification);
    // Called by hand, since showing or hiding a child does not lay out its parent. It also decides
    // whether the e-mail is visible.
    resized();
}

void HeaderBar::showOffline (bool offline, const juce::String& why)
{
    offlineBadge.setVisible (offline);
    offlineBadge.setTooltip (offline ? why : juce::String());
    resized();
}

void HeaderBar::showUpdate (const juce::String& version)
{
    updateButton.setButtonText (tr (Texts::update));
    updateButton.setTooltip (tr (Texts::updateTip, version));
    updateButton.setVisible (true);
    resized();
}

void HeaderBar::paint (juce::Graphics& g)
{
    if (getWidth() > 0)
    {
        g.setColour (Theme::line);
        g.fillRect (0, height - 1, getWidth(), 1);
    }

    juce::AttributedString title;
    title.append ("divova.", shims::font (20.0f, juce::Font::bold), Theme::text);
    title.append (juce::String::fromUTF8 ("tovél"), shims::font (20.0f, juce::Font::bold), Theme::blue);
    if (! isCompact())
        title.append (" library", shims::font (20.0f), Theme::muted);
    title.setJustification (juce::Justification::centredLeft);
    // Drawn across the strip under the children; the tabs stay clear of it only because resized()
    // first sets brandWidth() aside.
    title.draw (g, juce::Rectangle<int> (titleX, 0, juce::jmax (0, getWidth() - 2 * titleX), getHeight()).toFloat());
}

// Cuts pieces off both ends of one rectangle, so the order of the calls is the order on screen,
// and a hidden control takes neither width nor gap. The widths and gaps are repeated in
// isCompact(): change them in both.
void HeaderBar::resized()
{
    const auto h = getHeight();
    auto strip = getLocalBounds().withTrimmedLeft (12).withTrimmedRight (12).withTrimmedTop (10).withTrimmedBottom (10);
    strip = strip.withHeight (juce::jmax (0, h - 20));

    strip.removeFromLeft (brandWidth());
    storeTab.setBounds (strip.removeFromLeft (widthFor (storeTab, 76)));
    strip.removeFromLeft (6);
    libraryTab.setBounds (strip.removeFromLeft (widthFor (libraryTab, Lang::fr ? 130 : 100)));
    strip.removeFromLeft (6);
    customTab.setBounds (strip.removeFromLeft (widthFor (customTab, Lang::fr ? 100 : 116)));

    languageButton.setBounds (strip.removeFromRight (40));
    strip.removeFromRight (6);
    helpButton.setBounds (strip.removeFromRight (32));
    strip.removeFromRight (6);
    if (updateButton.isVisible())
    {
        updateButton.setBounds (strip.removeFromRight (widthFor (updateButton, Lang::fr ? 112 : 84)));
        strip.removeFromRight (6);
    }
    if (offlineBadge.isVisible())
    {
        offlineBadge.setBounds (strip.removeFromRight (Lang::fr ? 76 : 60));
        strip.removeFromRight (6);
    }
    // showAccount() switches both account buttons together, so this one speaks for the other.
    if (signOutButton.isVisible())
    {
        signOutButton.setBounds (strip.removeFromRight (widthFor (signOutButton, 96)));
        strip.removeFromRight (6);
        accountButton.setBounds (strip.removeFromRight (widthFor (accountButton, Lang::fr ? 104 : 96)));
        strip.removeFromRight (8);
    }

    strip.removeFromLeft (16);
    const auto search = juce::jmin (320, strip.getWidth());
    // The e-mail gets only what the search field's full 320 leaves. With 500 to share, 180 remain:
    // 168 for the label and 12 for the gap. With 400, only 80 remain and the label is hidden.
    const auto labelShown = signOutButton.isVisible() && strip.getWidth() - search >= 132;
    emailLabel.setVisible (labelShown);
    if (labelShown)
    {
        emailLabel.setBounds (strip.removeFromRight (juce::jmin (juce::jmin (192, strip.getWidth() - search) - 12, strip.getWidth())));
        strip.removeFromRight (12);
    }
    searchBox.setBounds (strip.removeFromRight (juce::jmin (search, strip.getWidth())));

    // The title is painted, not a child: moving the tabs repaints only where they were and are,
    // and a title that turned compact (a button appearing, the language switched) would keep its
    // old " library" in between.
    repaint();
}

// Signed out in English, with no update or badge, the sum is 618, so a width below 778 is compact;
// signing in adds 206 and moves that to 984. It counts the preferred widths even while the buttons
// are shrunk: counting the shrunk ones would free room, end the compact layout and widen them
// again.
bool HeaderBar::isCompact() const
{
    auto sum = 12 + titleWidth + 76 + 6 + (Lang::fr ? 130 + 6 + 100 : 100 + 6 + 116) + 16
             + 40 + 6 + 32 + 6 + 12;
    if (updateButton.isVisible())
        sum += (Lang::fr ? 112 : 84) + 6;
    if (offlineBadge.isVisible())
        sum += (Lang::fr ? 76 : 60) + 6;
    if (signOutButton.isVisible())
        sum += 96 + 6 + (Lang::fr ? 104 : 96) + 8;
    return getWidth() - sum < 160;
}

int HeaderBar::widthFor (const juce::Button& button, int preferred) const
{
    if (! isCompact())
        return preferred;
    // Capped at the preferred width, so a button never takes more than isCompact() counted for it.
    return juce::jmin (preferred, LibraryLook::buttonWidthFor (button.getButtonText(), height - 20) + 2);
}

int HeaderBar::brandWidth() const
{
    if (! isCompact())
        return titleWidth;

    // Text and font must match what paint() draws. The strip starts at 12 and the title at 16, so
    // a brand 110 wide ends at 126 and the tabs start at 12 + 110 + 16 = 138.
    juce::GlyphArrangement brand;
    brand.addLineOfText (shims::font (20.0f, juce::Font::bold), juce::String::fromUTF8 ("divova.tovél"), 0.0f, 0.0f);
    return juce::jmin ((int) titleWidth, (int) std::ceil (brand.getBoundingBox (0, -1, true).getWidth()) + titleX);
}
