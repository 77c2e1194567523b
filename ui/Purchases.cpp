/*
 * Carries a claim or a purchase from the click to the pack turning owned. A request puts the pack
 * in waiting; its answer takes it out, then either words the error or puts it in arriving while
 * the session watches for it; a later reading of the catalogue takes it out again and thanks the
 * user. Words are kept as functions and made at each asking, so they follow the language.
 */
#include "ui/Purchases.h"
#include "ui/ErrorText.h"
#include "ui/Strings.h"
#include "platform/WebOpener.h"

Purchases::Purchases (Session& shared) : session (shared)
{
    session.addListener (this);
}

Purchases::~Purchases()
{
    *alive = false;
    session.removeListener (this);
}

void Purchases::start (const StorePack& pack)
{
    // One claim or purchase of a pack at a time: its answer decides what comes next.
    if (isWaiting (pack.id))
        return;

    // Marked before the request goes out: an answer coming within the call would otherwise erase
    // nothing, and the pack would then stay waiting for good.
    waiting.insert (pack.id);
    say (pack.id, [free = pack.free] { return tr (free ? Texts::addingToLibrary : Texts::openingPayment); });

    if (pack.free)
        session.api.claim (pack.id, [this, flag = alive, pack] (bool ok, const juce::var&, const ServiceError& error)
        {
            // The answer can come after this object is gone; the captured copy of the flag still
            // exists then, so it is read before any member.
            if (*flag)
                answered (pack, ok, {}, error, true);
        });
    else
        session.api.purchase (pack.id, [this, flag = alive, pack] (bool ok, const juce::String& address, const ServiceError& error)
        {
            if (*flag)
                answered (pack, ok, address, error, false);
        });
}

void Purchases::answered (const StorePack& pack, bool ok, const juce::String& address, const ServiceError& error, bool claim)
{
    waiting.erase (pack.id);

    if (! ok)
    {
        if (error.isSessionExpired())
            session.expire (error);

        // Asked after expire has run: a user still signed in gets the error's words instead of the
        // call to sign in.
        if (error.isSessionExpired() && ! session.isSignedIn())
        {
            status.erase (pack.id);
            changed (pack.id);
            listeners.call ([&pack] (Listener& l) { l.purchaseNeedsSignIn (pack.id); });
        }
        else
        {
            say (pack.id, [error] { return errorText (error); });
        }
        return;
    }

    session.awaitPurchase();
    if (claim)
    {
        arriving.insert (pack.id);
        status.erase (pack.id);
        changed (pack.id);
        listeners.call ([&pack] (Listener& l) { l.packClaimed (pack.id); });
        return;
    }

    // Without a page that really opened there is nothing to pay in, and nothing to wait for.
    if (! WebOpener::isWebAddress (address) || ! WebOpener::open (address + (Lang::fr ? "&l=fr" : "&l=en")))
    {
        session.stopAwaitingPurchase();
        say (pack.id, [] { return tr (Texts::paymentNotOpened); });
        return;
    }

    arriving.insert (pack.id);
    say (pack.id, [] { return tr (Texts::payInWindow); });
}

void Purchases::catalogueRead (bool purchased)
{
    if (arriving.empty())
        return;

    // Listeners are told after the walk, so nothing they do changes the catalogue under the loop.
    // With A and B arriving and A and C owned, only A is thanked and B stays awaited.
    juce::StringArray arrived;
    for (const auto& p : session.catalogue())
        if (p.owned && arriving.erase (p.id) > 0)
            arrived.add (p.id);

    for (const auto& id : arrived)
    {
        say (id, [] { return tr (Texts::thankYou); });
        listeners.call ([&id] (Listener& l) { l.packArrived (id); });
    }

    // Another pack still on its way when this one ended the watch: it is watched for too.
    if (purchased && ! arriving.empty() && ! session.awaitingPurchase())
        session.awaitPurchase();
}

void Purchases::sessionChanged (Session::Change change)
{
    if (change == Session::Change::restored)
        return;
    // What was bought under the session that ended is no longer awaited here.
    arriving.clear();
    if (change != Session::Change::signedIn)
        forgetWords();
}

juce::String Purchases::statusOf (const juce::String& packId) const
{
    const auto found = status.find (packId);
    return found != status.end() ? found->second() : juce::String();
}

void Purchases::say (const juce::String& packId, std::function<juce::String()> words)
{
    status[packId] = std::move (words);
    changed (packId);
}

void Purchases::forgetWords()
{
    // The ids are copied because a listener told of the change may call say, which would alter the
    // map being walked.
    std::set<juce::String> packs;
    for (const auto& [id, words] : status)
        packs.insert (id);
    status.clear();
    for (const auto& id : packs)
        changed (id);
}

void Purchases::changed (const juce::String& packId)
{
    listeners.call ([&packId] (Listener& l) { l.purchaseChanged (packId); });
}
