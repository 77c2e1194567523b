#pragma once

#include <juce_events/juce_events.h>

#include "service/Records.h"
#include "service/ServiceError.h"
#include "service/Session.h"

#include <functional>
#include <memory>

class ApiClient;
class Cancellation;

// The brief of one plug-in instance, with no window of its own: the form as the user left it, the
// instrumental, and the sending of the brief (the upload, then the brief). It outlives the Made to
// order page that shows it, so that an answer arriving while the page is rebuilt (a language or a
// size switch, the editor closed) still reaches its brief. With the process's session it follows
// the sign-in: a session that ends stops the sending under way (the upload sends no more parts),
// and a new one clears what the last one's expiry left on the status line. Message thread only.
class BriefSender : private Session::Listener
{
public:
    // The form as the user left it; kept once a page has shown it.
    struct Draft
    {
        bool kept = false;
        juce::String artist, song, originalArtist, bpm, key, deadline, link, message, avoid;
        int offer = 1;               // the offer card chosen
        juce::String offerKey;       // and its offer, when the offers were known
        int genreId = 1, vocalLanguageId = 0;   // the boxes' ids (0: the interface's language)
        bool exclusive = false, express = false, terms = false;
    };

    // What a page showing the sender hears of it.
    struct Listener
    {
        virtual ~Listener() = default;
        // The upload's progress, the status line or the sending state changed.
        virtual void briefProgressed() {}
        // The brief went through: the draft has been emptied.
        virtual void briefSent() {}
        // A step failed (the status shows why).
        virtual void briefFailed (const ServiceError&) {}
    };

    // session: the process's, to follow; none for a sender that does not.
    explicit BriefSender (ApiClient& api, Session* session = nullptr);
    ~BriefSender();

    ApiClient& api;
    Draft draft;
    juce::File instrumental;
    // The service's name for the instrumental once uploaded: a brief sent again does not upload
    // it again.
    juce::String instrumentalRef;
    float uploadProgress = -1.0f;
    bool sending = false;

    // Takes a new instrumental (not while sending): it is uploaded with the next brief.
    void setInstrumental (const juce::File& file);

    // Uploads the instrumental when it has not been, then sends the brief with its reference.
    void send (Brief brief);

    // The status line in the interface's language as it is now.
    juce::String status() const { return statusText != nullptr ? statusText() : juce::String(); }
    void setStatus (std::function<juce::String()> text);
    void setStatus (const juce::String& text);

    void addListener (Listener* listener)     { listeners.add (listener); }
    void removeListener (Listener* listener)  { listeners.remove (listener); }

private:
    Session* session;
    std::function<juce::String()> statusText;
    // The status line tells of an expired session.
    bool saysExpired = false;
    // The upload under way, stopped when the session ends.
    std::shared_ptr<Cancellation> upload;
    // Bumped when the session ends: answers to a sending started before are dropped.
    int sendGeneration = 0;
    juce::ListenerList<Listener> listeners;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    void submit (Brief brief);
    void answered (bool ok, const juce::String& reference, const ServiceError& error);
    void failed (const ServiceError& error);
    // Session::Listener
    void sessionChanged (Session::Change change) override;

    JUCE_DECLARE_NON_COPYABLE (BriefSender)
};
