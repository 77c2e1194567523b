#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "service/Session.h"

// The sign-in overlay: the account's e-mail, a one-time code sent by e-mail, then sign in. The
// session tells every window of a sign-in; onSignedIn, when set, runs after that.
class LoginPanel : public juce::Component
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
    // The second step, shown: the code's field and the sign-in button in place of the first step's.
    void showCodeStep();

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    juce::Point<int> cardOrigin() const;
    void setStatus (const juce::String& text);
    // The reply of one step: its button enabled again, then success or the error without its mark.
    ApiClient::Callback whenAnswered (juce::Button& button, std::function<void (LoginPanel&)> success);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoginPanel)
};
