#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "service/ApiClient.h"

// The sign-in overlay: the account's e-mail, a one-time code sent by e-mail, then sign in.
class LoginPanel : public juce::Component
{
public:
    LoginPanel (ApiClient& api, std::function<void()> onSignedIn);
    ~LoginPanel() override;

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

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    juce::Point<int> cardOrigin() const;
    void setStatus (const juce::String& text);
    // The reply of one step: its button enabled again, then success or the error without its mark.
    ApiClient::Callback whenAnswered (juce::Button& button, std::function<void (LoginPanel&)> success);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoginPanel)
};
