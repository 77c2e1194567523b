#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class ApiClient;

// The sign-in overlay: e-mail, one-time code, sign in.
class LoginPanel : public juce::Component
{
public:
    LoginPanel (ApiClient& api, std::function<void()> onSignedIn);
    ~LoginPanel() override;

    ApiClient& api;
    std::function<void()> onSignedIn;

    void paint (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoginPanel)
};
