/*
 * Draws the sign-in card over whatever lies behind it and turns typing, clicks and Return into
 * calls on the shared Session. What the user types goes to the session at each change, and the
 * session's step comes back through signInStepChanged, which runs showStep to set the fields,
 * buttons and status text. The panel itself remembers just which step it last showed and whether
 * it asked for the code, so several panels can follow one sign-in.
 */
#include "ui/LoginPanel.h"
#include "ui/ErrorText.h"
#include "ui/Strings.h"
#include "ui/Theme.h"
#include "ui/TextFit.h"
#include "service/ApiClient.h"

LoginPanel::LoginPanel (Session& shared, std::function<void()> signedIn)
    : session (shared),
      api (shared.api),
      onSignedIn (std::move (signedIn)),
      sendButton (tr (Texts::sendCode)),
      signInButton (tr (Texts::signIn))
{
    styleEditor (emailField, tr (Texts::emailPlaceholder));
    styleEditor (codeField, tr (Texts::codePlaceholder));
    // Seven characters of digits and spaces leave room for a code typed with a gap, as in "123
    // 456".
    codeField.setInputRestrictions (7, "0123456789 ");

    for (auto* button : { &sendButton, &signInButton })
        styleButton (*button, Theme::blueDark, Theme::bg);

    status.setColour (juce::Label::textColourId, Theme::muted);
    status.setJustificationType (juce::Justification::centred);
    status.setFont (shims::font (13.0f));

    addAndMakeVisible (emailField);
    addChildComponent (codeField);
    addAndMakeVisible (sendButton);
    addChildComponent (signInButton);
    addAndMakeVisible (status);

    sendButton.onClick = [this] { sendCode(); };
    emailField.onReturnKey = [this] { sendCode(); };
    signInButton.onClick = [this] { verify(); };
    codeField.onReturnKey = [this] { verify(); };
    emailField.onTextChange = [this] { session.typeSignInEmail (emailField.getText()); };
    codeField.onTextChange = [this] { session.typeSignInCode (codeField.getText()); };

    // The listener hears later changes only, so the step as it stands is read once here; a panel
    // made halfway through a sign-in opens on the code field.
    showStep();
    session.addListener (this);
}

LoginPanel::~LoginPanel()
{
    // The session outlives the panel and would otherwise go on calling a deleted listener.
    session.removeListener (this);
}

void LoginPanel::sendCode()
{
    // requestSignInCode takes no address, so the session must hold the one in the field before it
    // is called.
    session.typeSignInEmail (emailField.getText());
    // Set before the request, so that showStep finds it however soon the step changes.
    askedHere = true;
    session.requestSignInCode();
}

void LoginPanel::verify()
{
    session.typeSignInCode (codeField.getText());
    // The answer may come after the panel is deleted; the SafePointer is then null and nothing
    // runs. A refusal is not handled here: its text comes from the step, in showStep.
    session.checkSignInCode ([safe = juce::Component::SafePointer<LoginPanel> (this)] (bool ok)
    {
        if (auto* panel = safe.getComponent(); panel != nullptr && ok && panel->onSignedIn)
            panel->onSignedIn();
    });
}

void LoginPanel::showStep()
{
    using Said = Session::SignInStep::Said;
    const auto& step = session.signInStep();

    // Only what differs is written back: the field being typed in keeps its caret.
    if (const auto email = session.signInEmail(); emailField.getText() != email)
        emailField.setText (email, false);
    // Passing false sends no change message, so onTextChange does not hand the session its own
    // text back.
    if (codeField.getText() != step.code)
        codeField.setText (step.code, false);

    // Compared before codeStep is overwritten: true only on the pass that moves from the e-mail to
    // the code, so later changes within the code step leave the focus alone.
    const auto reachedCode = step.codeStep && ! codeStep;
    codeStep = step.codeStep;
    codeField.setVisible (codeStep);
    signInButton.setVisible (codeStep);
    sendButton.setVisible (! codeStep);
    sendButton.setEnabled (step.said != Said::sending);
    signInButton.setEnabled (step.said != Said::checking);

    juce::String text;
    switch (step.said)
    {
        case Said::nothing:     break;
        case Said::enterEmail:  text = tr (Texts::enterEmail); break;
        case Said::sending:     text = tr (Texts::sendingCode); break;
        case Said::codeSent:    text = tr (Texts::codeSent); break;
        case Said::checking:    text = tr (Texts::checkingCode); break;
        case Said::failed:      text = errorText (step.error); break;
    }
    status.setText (text, juce::dontSendNotification);
    // A new step moves the controls without changing the panel's size, so the layout must be asked
    // for by hand, after codeStep is set.
    resized();

    // The code just sent: the panel that shows it takes the typing.
    if (reachedCode && isShowing() && (std::exchange (askedHere, false) || hasKeyboardFocus (true)))
        codeField.grabKeyboardFocus();
}

juce::Point<int> LoginPanel::cardOrigin() const
{
    // An 800 by 600 panel gives (210, 130). Under 380 by 340 the origin turns negative and the
    // card stays centred, cut at the edges.
    return { (getWidth() - 380) / 2, (getHeight() - 340) / 2 };
}

void LoginPanel::paint (juce::Graphics& g)
{
    g.fillAll (Theme::bg.withAlpha ((juce::uint8) 0xf0));

    const auto origin = cardOrigin();
    const juce::Rectangle<float> card ((float) origin.x, (float) origin.y, 380.0f, 340.0f);
    g.setColour (Theme::panel);
    g.fillRoundedRectangle (card, 10.0f);
    g.setColour (Theme::line);
    g.drawRoundedRectangle (card, 10.0f, 1.0f);

    g.setColour (Theme::text);
    g.setFont (shims::font (22.0f, juce::Font::bold));
    TextFit::drawText (g, tr (Texts::yourVocalLibrary), origin.x, origin.y + 24, 380, 46, juce::Justification::centred, true);

    g.setColour (Theme::muted);
    g.setFont (shims::font (13.0f));
    TextFit::drawFittedText (g, tr (Texts::signInPitch), origin.x, origin.y + 70, 380, 44, juce::Justification::centred, 2);
}

void LoginPanel::resized()
{
    const auto o = cardOrigin();
    // paint's pitch text ends at 114 and the fields start at 124; both methods count from
    // cardOrigin, so their offsets must move together.
    emailField.setBounds (o.x + 30, o.y + 124, 320, 40);

    if (codeStep)
    {
        codeField.setBounds (o.x + 30, o.y + 174, 320, 40);
        signInButton.setBounds (o.x + 30, o.y + 224, 320, 38);
        status.setBounds (o.x + 30, o.y + 270, 320, 44);
    }
    else
    {
        sendButton.setBounds (o.x + 30, o.y + 174, 320, 38);
        status.setBounds (o.x + 30, o.y + 220, 320, 44);
    }
}
