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
    emailField.setText (api.email, false);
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
}

LoginPanel::~LoginPanel() = default;

void LoginPanel::setStatus (const juce::String& text)
{
    status.setText (text, juce::dontSendNotification);
}

void LoginPanel::sendCode()
{
    const auto address = emailField.getText().trim();
    if (! address.containsChar ('@'))
    {
        setStatus (tr (Texts::enterEmail));
        return;
    }

    sendButton.setEnabled (false);
    setStatus (tr (Texts::sendingCode));

    api.requestCode (address, whenAnswered (sendButton, [] (LoginPanel& panel)
    {
        panel.showCodeStep();
        if (panel.isShowing())
            panel.codeField.grabKeyboardFocus();
    }));
}

void LoginPanel::showCodeStep()
{
    codeStep = true;
    codeField.setVisible (true);
    signInButton.setVisible (true);
    sendButton.setVisible (false);
    setStatus (tr (Texts::codeSent));
    resized();
}

void LoginPanel::verify()
{
    signInButton.setEnabled (false);
    setStatus (tr (Texts::checkingCode));

    session.verifyCode (emailField.getText(), codeField.getText().removeCharacters (" "), whenAnswered (signInButton, [] (LoginPanel& panel)
    {
        if (panel.onSignedIn)
            panel.onSignedIn();
    }));
}

ApiClient::Callback LoginPanel::whenAnswered (juce::Button& button, std::function<void (LoginPanel&)> success)
{
    // Holds the panel weakly: a reply for a panel deleted meanwhile changes nothing.
    return [safe = juce::Component::SafePointer<LoginPanel> (this), &button, success = std::move (success)]
           (bool ok, const juce::var&, const ServiceError& error)
    {
        auto* panel = safe.getComponent();
        if (panel == nullptr)
            return;

        button.setEnabled (true);
        if (ok)
            success (*panel);
        else
            panel->setStatus (errorText (error));
    };
}

juce::Point<int> LoginPanel::cardOrigin() const
{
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
