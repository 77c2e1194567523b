#pragma once

#include "service/Session.h"

#include <map>
#include <set>

// The claims of free packs and the purchases of paid ones that one plug-in instance asked for,
// with no view: which packs wait for their answer (their button stays disabled until it comes),
// and what each pack's page says about it, in the interface's language of the moment. An answer
// always reaches the pack it was asked for, and still does after the view was rebuilt. It listens
// to the session itself: a pack claimed or paid for that turns owned in a reading of the catalogue
// thanks the user on that pack's page, whether or not a window is open. Message thread only.
class Purchases : private Session::Listener
{
public:
    explicit Purchases (Session& session);
    ~Purchases();

    struct Listener
    {
        virtual ~Listener() = default;
        // A pack's state or its words changed.
        virtual void purchaseChanged (const juce::String& /*packId*/) {}
        // The session ended under the request: the pack is bought once the user signs in again.
        virtual void purchaseNeedsSignIn (const juce::String& /*packId*/) {}
        // A free pack was added to the library.
        virtual void packClaimed (const juce::String& /*packId*/) {}
        // A pack claimed or paid for here turned owned: its page says thank you.
        virtual void packArrived (const juce::String& /*packId*/) {}
    };

    void addListener (Listener* listener)       { listeners.add (listener); }
    void removeListener (Listener* listener)    { listeners.remove (listener); }

    // Claims the free pack or asks for the paid pack's payment page, which opens once it comes;
    // nothing when that pack's answer is still awaited.
    void start (const StorePack& pack);
    void answered (const StorePack& pack, bool ok, const juce::String& paymentAddress, const ServiceError& error, bool claim);

    bool isWaiting (const juce::String& packId) const { return waiting.count (packId) > 0; }
    // True from a claim accepted or a payment page opened until the pack turns owned.
    bool isArriving (const juce::String& packId) const { return arriving.count (packId) > 0; }
    // What the pack's page says, in the interface's language; empty when nothing.
    juce::String statusOf (const juce::String& packId) const;
    bool hasStatus (const juce::String& packId) const { return status.count (packId) > 0; }
    void say (const juce::String& packId, std::function<juce::String()> words);
    // The words of every pack go (a purchase showed up, the session ended).
    void forgetWords();

private:
    Session& session;
    juce::ListenerList<Listener> listeners;
    std::set<juce::String> waiting, arriving;
    std::map<juce::String, std::function<juce::String()>> status;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    void changed (const juce::String& packId);
    // Session::Listener
    void catalogueRead (bool purchased) override;
    void sessionChanged (Session::Change change) override;

    JUCE_DECLARE_NON_COPYABLE (Purchases)
};
