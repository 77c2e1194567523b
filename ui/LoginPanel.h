#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "service/Session.h"

// The sign-in overlay: the account's e-mail, a one-time code sent by e-mail, then sign in. It
// shows and commands the process's sign-in step (Session::signInStep), which outlives it: a panel
// made again, or the panel of another window, shows the step as it stands. The session tells
// every window of a sign-in; onSignedIn, when set, runs after that.
class LoginPanel : public juce::Component,
                   private Session::Listener
{
public:
    explicit LoginPanel (Session& session, std::function<void()> onSignedIn = {});
    ~LoginPanel() override;

    Session& session;
    ApiClient& api;
    std::function<void()> onSignedIn;
    juce::TextEditor emailField, codeField;
    juce::TextButton sendButton, signInButton;
    juce::Label status;
    bool codeStep = false;

    // Asks the service for a code (first step).
    void sendCode();
    // Checks the code and opens the session (second step).
    void verify();
    // Shows the session's step: the fields as typed, the step reached, what it said.
    void showStep();

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    // This panel asked for the code: it takes the typing once the code is sent.
    bool askedHere = false;
    juce::Point<int> cardOrigin() const;
    void signInStepChanged() override { showStep(); }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoginPanel)
};
