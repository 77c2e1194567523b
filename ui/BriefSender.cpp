/*
 * Sends a brief as a chain of asynchronous steps: send() uploads the instrumental if needed, the
 * upload's completion calls submit(), and the reply ends in answered() or failed(). The sending
 * flag stays set across the whole chain and blocks a second send or a change of instrumental. Each
 * callback carries the alive flag and the generation current when it was created, and does nothing
 * once the object is gone or the session has ended.
 */
#include "ui/BriefSender.h"
#include "ui/ErrorText.h"
#include "service/ApiClient.h"
#include "service/Cancellation.h"
#include "ui/Strings.h"

BriefSender::BriefSender (ApiClient& client, Session* shared) : api (client), session (shared)
{
    if (session != nullptr)
        session->addListener (this);
}

BriefSender::~BriefSender()
{
    *alive = false;
    if (upload != nullptr)
        upload->cancelAll();
    if (session != nullptr)
        session->removeListener (this);
}

void BriefSender::sessionChanged (Session::Change change)
{
    if (change == Session::Change::signedIn || change == Session::Change::restored)
    {
        // A new session: what the last one's end said is over.
        if (std::exchange (saysExpired, false))
            setStatus (juce::String());
        return;
    }

    // Ended: nothing more goes out under it, and its answers are dropped. The instrumental stays
    // chosen, to be sent again under the next session (its reference was the last session's).
    ++sendGeneration;
    // The generation has already moved on, so a completion triggered by this cancel is ignored
    // instead of being reported as a failure.
    if (auto stop = std::exchange (upload, nullptr))
        stop->cancelAll();
    instrumentalRef = {};
    // With nothing being sent, the status line and progress stay as they are; only the reference
    // is lost.
    if (! std::exchange (sending, false))
        return;
    uploadProgress = -1.0f;
    if (change == Session::Change::expired)
    {
        setStatus ([] { return tr (Texts::errorSessionExpired); });
        // Set after setStatus(), which clears this flag.
        saysExpired = true;
    }
    else
    {
        setStatus (juce::String());
    }
}

void BriefSender::setStatus (std::function<juce::String()> text)
{
    statusText = std::move (text);
    saysExpired = false;
    listeners.call ([] (Listener& l) { l.briefProgressed(); });
}

void BriefSender::setStatus (const juce::String& text)
{
    // Empty text becomes a null function, which status() reads as an empty string. Fixed text,
    // unlike a function calling tr(), does not follow a later language change.
    setStatus (text.isEmpty() ? std::function<juce::String()>() : [text] { return text; });
}

void BriefSender::setInstrumental (const juce::File& file)
{
    if (sending)
        return;

    instrumental = file;
    instrumentalRef = {};
    uploadProgress = -1.0f;
    setStatus (juce::String());
}

void BriefSender::send (Brief brief)
{
    if (sending)
        return;

    sending = true;
    // Without a file the brief goes out with whatever reference is held, possibly none. After a
    // successful upload and a failed brief, the reference is still there, so a retry goes straight
    // to submit().
    if (! instrumental.existsAsFile() || instrumentalRef.isNotEmpty())
        return submit (std::move (brief));

    uploadProgress = 0.0f;
    setStatus ([] { return tr (Texts::sendingInstrumental); });
    upload = api.uploadInstrumental (instrumental,
        [this, flag = alive, asked = sendGeneration] (float progress)
        {
            if (! *flag || asked != sendGeneration)
                return;
            uploadProgress = progress;
            listeners.call ([] (Listener& l) { l.briefProgressed(); });
        },
        [this, flag = alive, asked = sendGeneration, brief = std::move (brief)] (bool ok, const juce::String& reference, const ServiceError& error) mutable
        {
            // For example, a sending begun at generation 0 finds 1 here once the session has
            // ended, and returns without touching the newer state.
            if (! *flag || asked != sendGeneration)
                return;
            upload = nullptr;
            uploadProgress = ok ? 1.0f : -1.0f;
            if (! ok)
                return failed (error);
            instrumentalRef = reference;
            submit (std::move (brief));
        });
}

void BriefSender::submit (Brief brief)
{
    brief.instrumental = instrumentalRef;
    setStatus ([] { return tr (Texts::sendingBrief); });
    api.sendBrief (brief, [this, flag = alive, asked = sendGeneration] (bool ok, const juce::String& reference, const ServiceError& error)
    {
        if (*flag && asked == sendGeneration)
            answered (ok, reference, error);
    });
}

void BriefSender::answered (bool ok, const juce::String& reference, const ServiceError& error)
{
    if (! ok)
        return failed (error);

    // Cleared before the listeners are called, so one of them may start another sending.
    sending = false;
    instrumental = juce::File();
    instrumentalRef = {};
    uploadProgress = -1.0f;

    // The artist's name stays for the next brief; the rest of the form empties.
    Draft emptied;
    emptied.kept = draft.kept;
    emptied.artist = draft.artist;
    emptied.offer = draft.offer;
    emptied.offerKey = draft.offerKey;
    emptied.genreId = draft.genreId;
    emptied.vocalLanguageId = draft.vocalLanguageId;
    emptied.exclusive = draft.exclusive;
    emptied.express = draft.express;
    draft = emptied;

    // Assigned directly, so listeners hear briefSent() without a briefProgressed() first.
    statusText = [reference] { return tr (Texts::briefSent, reference); };
    listeners.call ([] (Listener& l) { l.briefSent(); });
}

void BriefSender::failed (const ServiceError& error)
{
    // The draft, the file and any reference are kept for another try.
    sending = false;
    statusText = [error] { return errorText (error); };
    saysExpired = error.isSessionExpired();
    listeners.call ([&error] (Listener& l) { l.briefFailed (error); });
}
