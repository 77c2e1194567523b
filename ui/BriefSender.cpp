#include "ui/BriefSender.h"
#include "ui/ErrorText.h"
#include "service/ApiClient.h"
#include "ui/Strings.h"

BriefSender::BriefSender (ApiClient& client) : api (client) {}

BriefSender::~BriefSender()
{
    *alive = false;
}

void BriefSender::setStatus (std::function<juce::String()> text)
{
    statusText = std::move (text);
    listeners.call ([] (Listener& l) { l.briefProgressed(); });
}

void BriefSender::setStatus (const juce::String& text)
{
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
    if (! instrumental.existsAsFile() || instrumentalRef.isNotEmpty())
        return submit (std::move (brief));

    uploadProgress = 0.0f;
    setStatus ([] { return tr (Texts::sendingInstrumental); });
    api.uploadInstrumental (instrumental,
        [this, flag = alive] (float progress)
        {
            if (! *flag)
                return;
            uploadProgress = progress;
            listeners.call ([] (Listener& l) { l.briefProgressed(); });
        },
        [this, flag = alive, brief = std::move (brief)] (bool ok, const juce::String& reference, const ServiceError& error) mutable
        {
            if (! *flag)
                return;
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
    api.sendBrief (brief, [this, flag = alive] (bool ok, const juce::String& reference, const ServiceError& error)
    {
        if (*flag)
            answered (ok, reference, error);
    });
}

void BriefSender::answered (bool ok, const juce::String& reference, const ServiceError& error)
{
    if (! ok)
        return failed (error);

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

    statusText = [reference] { return tr (Texts::briefSent, reference); };
    listeners.call ([] (Listener& l) { l.briefSent(); });
}

void BriefSender::failed (const ServiceError& error)
{
    sending = false;
    statusText = [error] { return errorText (error); };
    listeners.call ([&error] (Listener& l) { l.briefFailed (error); });
}
