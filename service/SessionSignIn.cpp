// The process's sign-in under way: the e-mail typed, the code asked for and awaited, its check.
// The panels of every window show it and command it; none of them owns it.
#include "service/Session.h"

// Carries the sign-in from a typed address to a checked code in one shared step that listeners
// read after each signInStepMoved. Requests and checks turn back while busy() holds, and their
// answers compare the stepGeneration captured at the start with the current one. restartSignIn
// raises that number, so a late answer can't write into a fresh step.
juce::String Session::signInEmail() const
{
    return step.emailTyped ? step.email : api.email;
}

void Session::signInStepMoved()
{
    listeners.call ([] (Listener& l) { l.signInStepChanged(); });
}

void Session::restartSignIn()
{
    ++stepGeneration;
    step = {};
    signInStepMoved();
}

void Session::typeSignInEmail (const juce::String& email)
{
    // An empty first entry still counts as typed: it sets emailTyped, and signInEmail then stops
    // offering api.email.
    if (step.emailTyped && step.email == email)
        return;
    step.email = email;
    step.emailTyped = true;
    signInStepMoved();
}

void Session::typeSignInCode (const juce::String& code)
{
    if (step.code == code)
        return;
    step.code = code;
    signInStepMoved();
}

void Session::requestSignInCode()
{
    if (step.busy())
        return;

    const auto address = signInEmail().trim();
    if (! address.containsChar ('@'))
    {
        step.said = SignInStep::Said::enterEmail;
        return signInStepMoved();
    }

    step.said = SignInStep::Said::sending;
    step.error = {};
    signInStepMoved();

    // If this was asked at generation 4 and the step has since restarted as 5, the answer is
    // dropped.
    api.requestCode (address, [this, flag = alive, asked = stepGeneration] (bool ok, const juce::var&, const ServiceError& error)
    {
        if (! *flag || asked != stepGeneration)
            return;
        if (ok)
        {
            step.codeStep = true;
            step.said = SignInStep::Said::codeSent;
        }
        else
        {
            // codeStep is left alone, so a failed resend keeps asking for the code sent earlier.
            step.said = SignInStep::Said::failed;
            step.error = error;
        }
        signInStepMoved();
    });
}

void Session::checkSignInCode (std::function<void (bool ok)> done)
{
    if (step.busy())
        return;

    step.said = SignInStep::Said::checking;
    step.error = {};
    signInStepMoved();

    // Spaces are dropped, so "12 34" is checked as "1234".
    verifyCode (signInEmail(), step.code.removeCharacters (" "),
                [this, flag = alive, asked = stepGeneration, done = std::move (done)] (bool ok, const juce::var&, const ServiceError& error)
    {
        // A good code opened the session, which started the step afresh.
        if (! *flag || (! ok && asked != stepGeneration))
            return;
        if (! ok)
        {
            step.said = SignInStep::Said::failed;
            step.error = error;
            signInStepMoved();
        }
        if (done)
            done (ok);
    });
}
