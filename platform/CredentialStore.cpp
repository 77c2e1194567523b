/*
 * Keeps one token per user in the system's credential store, the Keychain on macOS and libsecret
 * elsewhere, and in memory when that store cannot be reached. The waiting calls and their
 * background forms queue the same doLoad, doSave and doRemoveIf on one worker thread, so
 * operations run in the order they were asked for. Each records in persistent whether the store
 * answered; memoryOnly, guarded by lock, holds a value the store did not take. A waiting call
 * without an answer in time cancels the system side and works on memoryOnly itself. Writes also
 * take a file lock shared between processes.
 */
#include "platform/CredentialStore.h"
#include "platform/Folders.h"

#include <deque>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#if JUCE_MAC
 #include <Security/Security.h>
#else
 #include <libsecret/secret.h>
#endif

// The system side: each operation answers whether the store was reached.
class CredentialStore::System
{
public:
   #if JUCE_MAC
    // True means the Keychain answered, even if it holds nothing; out is then empty. False makes
    // doLoad turn to the value in memory.
    bool lookup (juce::String& out)
    {
        auto query = makeQuery();
        CFDictionarySetValue (query, kSecReturnData, kCFBooleanTrue);
        CFDictionarySetValue (query, kSecMatchLimit, kSecMatchLimitOne);

        CFTypeRef data = nullptr;
        const auto status = SecItemCopyMatching (query, &data);
        CFRelease (query);

        if (status == errSecItemNotFound)
        {
            out = {};
            return true;
        }

        if (status != errSecSuccess || data == nullptr)
            return false;

        // The data is not null-terminated, so its length has to be passed. It came from a Copy
        // function and is therefore released here.
        const auto bytes = (CFDataRef) data;
        out = juce::String::fromUTF8 ((const char*) CFDataGetBytePtr (bytes), (int) CFDataGetLength (bytes));
        CFRelease (data);
        return true;
    }

    bool store (const juce::String& token)
    {
        // SecItemAdd refuses an item that already exists, so the old one goes first. The result of
        // clear is not needed: if the old item is still there, the add fails and reports it.
        clear();
        auto query = makeQuery();
        const auto utf8 = token.toRawUTF8();
        auto data = CFDataCreate (nullptr, (const UInt8*) utf8, (CFIndex) std::strlen (utf8));
        CFDictionarySetValue (query, kSecValueData, data);
        const auto status = SecItemAdd (query, nullptr);
        CFRelease (data);
        CFRelease (query);
        return status == errSecSuccess;
    }

    bool clear()
    {
        auto query = makeQuery();
        const auto status = SecItemDelete (query);
        CFRelease (query);
        // Nothing to remove counts as success, because the entry is gone either way.
        return status == errSecSuccess || status == errSecItemNotFound;
    }

    // The Keychain's calls cannot be stopped once made.
    void cancel() {}

private:
    // The caller owns the string and must release it.
    static CFStringRef cf (const juce::String& s)
    {
        return CFStringCreateWithCString (nullptr, s.toRawUTF8(), kCFStringEncodingUTF8);
    }

    // Class, service and account together identify the entry, so every operation must start from
    // this query. The caller adds its own keys and releases the dictionary; the dictionary retains
    // its values, which is why service and account can be released here.
    CFMutableDictionaryRef makeQuery() const
    {
        auto query = CFDictionaryCreateMutable (nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
        auto service = cf (Folders::appFolderName);
        auto account = cf (juce::SystemStats::getLogonName());
        CFDictionarySetValue (query, kSecClass, kSecClassGenericPassword);
        CFDictionarySetValue (query, kSecAttrService, service);
        CFDictionarySetValue (query, kSecAttrAccount, account);
        CFRelease (service);
        CFRelease (account);
        return query;
    }
   #else
    // One entry per user: the account name and the home folder it belongs to.
    bool lookup (juce::String& out)
    {
        GError* error = nullptr;
        auto* secret = secret_password_lookup_sync (&schema, cancellable, &error,
                                                    "user", user.toRawUTF8(),
                                                    "home", home.toRawUTF8(),
                                                    nullptr);
        // A null secret can mean both no entry and a failure; only error tells them apart.
        if (error != nullptr)
        {
            g_error_free (error);
            return false;
        }

        out = secret != nullptr ? juce::String::fromUTF8 (secret) : juce::String();

        // Freed with libsecret's own function, after the text has been copied into out.
        if (secret != nullptr)
            secret_password_free (secret);

        return true;
    }

    bool store (const juce::String& token)
    {
        GError* error = nullptr;
        // An entry with the same attributes is replaced, so no clear is needed beforehand.
        const auto ok = secret_password_store_sync (&schema, SECRET_COLLECTION_DEFAULT,
                                                    "divova.tovel session", token.toRawUTF8(),
                                                    cancellable, &error,
                                                    "user", user.toRawUTF8(),
                                                    "home", home.toRawUTF8(),
                                                    nullptr);
        if (error != nullptr)
            g_error_free (error);

        return ok && error == nullptr;
    }

    bool clear()
    {
        GError* error = nullptr;
        secret_password_clear_sync (&schema, cancellable, &error,
                                    "user", user.toRawUTF8(),
                                    "home", home.toRawUTF8(),
                                    nullptr);
        // The call also returns false when there was nothing to remove, so success is judged by
        // error alone.
        if (error != nullptr)
        {
            g_error_free (error);
            return false;
        }

        return true;
    }

    ~System() { g_object_unref (cancellable); }

    // Makes the call in progress, and every later one, give up at once.
    void cancel() { g_cancellable_cancel (cancellable); }

private:
    GCancellable* cancellable = g_cancellable_new();
    // Kept as members so that the UTF-8 pointers passed to libsecret stay valid for the whole
    // call.
    const juce::String user { juce::SystemStats::getLogonName() };
    const juce::String home { juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName() };

    // The attribute names must match those passed in the three calls above; the null name ends the
    // list.
    const SecretSchema schema {
        Folders::appFolderName,
        SECRET_SCHEMA_NONE,
        {
            { "user", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { "home", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING },
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr
    };
   #endif
};

// The thread the background reads and writes run on, one job after the other.
class CredentialStore::Worker : private juce::Thread
{
public:
    Worker() : juce::Thread ("credential store") { startThread(); }

    // Waits without limit for the job in progress, so the thread is never killed in the middle of
    // a call.
    ~Worker() override { stopThread (-1); }

    void add (std::function<void()> job)
    {
        {
            const juce::ScopedLock sl (jobsLock);
            jobs.push_back (std::move (job));
        }
        wake.signal();
    }

    // Lets the jobs queued run for up to timeoutMs; true when none is left.
    bool finish (int timeoutMs)
    {
        const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (busy())
        {
            if (juce::Time::getMillisecondCounter() >= until)
                return false;
            // Wakes when the queue runs empty, or after 20 ms at the latest to look at the
            // deadline again.
            idle.wait (20);
        }
        return true;
    }

    // Drops the jobs not started yet.
    void dropQueued()
    {
        const juce::ScopedLock sl (jobsLock);
        jobs.clear();
    }

    // The flag is set before the signal; the other way round the worker could wake, see no reason
    // to leave and sleep again. This has to come before the destructor, since stopThread does not
    // signal wake.
    void stop()
    {
        signalThreadShouldExit();
        wake.signal();
    }

private:
    juce::CriticalSection jobsLock;
    std::deque<std::function<void()>> jobs;
    bool running = false;
    juce::WaitableEvent wake, idle;

    // Looks at running too, because the queue is already empty while the last job is still at
    // work.
    bool busy()
    {
        const juce::ScopedLock sl (jobsLock);
        return running || ! jobs.empty();
    }

    void run() override
    {
        // Checked between jobs, so jobs still queued when stop is called do not run.
        while (! threadShouldExit())
        {
            std::function<void()> job;
            {
                const juce::ScopedLock sl (jobsLock);
                if (! jobs.empty())
                {
                    job = std::move (jobs.front());
                    jobs.pop_front();
                    // Set under the same lock that takes the job out, so busy never finds the
                    // queue empty and the job not yet marked.
                    running = true;
                }
            }

            if (job == nullptr)
            {
                idle.signal();
                // The event remembers a signal, so a job added between the look at the queue and
                // this wait still wakes the thread.
                wake.wait (-1);
                continue;
            }

            // Runs without the lock, so add does not have to wait for a slow store.
            job();

            const juce::ScopedLock sl (jobsLock);
            running = false;
        }
    }
};

namespace
{
    // Held by a write of any of the user's processes (a host, another host, the command-line
    // client), so that one's compare-then-delete never takes in another's write made between its
    // reading and its removal. A file lock in the user's own folder; one that cannot be had within
    // the wait lets the write go on alone rather than hold it up.
    class WriteLock
    {
    public:
        // On any failure fd stays at -1, and the write goes ahead without the lock.
        explicit WriteLock (int waitMs)
        {
            const auto folder = Folders::support ("Application Support");
            if (! Folders::ensureFolder (folder))
                return;

            // Each WriteLock opens the file for itself, and flock belongs to that opening, so two
            // stores in one process exclude each other as well. O_CLOEXEC keeps a program started
            // meanwhile from inheriting the descriptor and holding the lock.
            fd = ::open (folder.getChildFile ("credentials.lock").getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (fd < 0)
                return;

            const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) waitMs;
            // Asks without blocking and tries again every 10 ms, because a blocking flock could
            // not be limited to waitMs.
            while (::flock (fd, LOCK_EX | LOCK_NB) != 0)
            {
                if (juce::Time::getMillisecondCounter() >= until)
                {
                    ::close (std::exchange (fd, -1));
                    return;
                }
                juce::Thread::sleep (10);
            }
        }

        ~WriteLock()
        {
            if (fd >= 0)
                ::close (fd);   // releases the lock
        }

    private:
        int fd = -1;
    };

    // Half the time a caller waits, so that a lock held elsewhere still leaves the other half for
    // the store's call.
    constexpr int lockWaitMs = CredentialStore::answerMs / 2;
}

CredentialStore::CredentialStore() : system (std::make_unique<System>()) {}

CredentialStore::~CredentialStore()
{
    // No worker means that nothing was ever queued.
    if (worker == nullptr)
        return;

    // What is queued is mostly one write (a sign-in or a sign-out): it is given its time, then a
    // store that still has not answered is left, so that closing never hangs on it.
    if (! worker->finish (finishingMs))
    {
        // The queue is emptied before the cancel, so that only the job in progress is left to wait
        // for.
        worker->dropQueued();
        system->cancel();
    }
    worker->stop();
    // Joins the thread while the members its jobs use still exist.
    worker.reset();
}

//==============================================================================
juce::String CredentialStore::doLoad()
{
    juce::String value;
    persistent = system->lookup (value);
    // The worker and a caller that stopped waiting can both reach memoryOnly, hence the lock.
    const juce::ScopedLock sl (lock);
    return persistent ? value : memoryOnly;
}

void CredentialStore::doSave (const juce::String& value)
{
    const WriteLock writing (lockWaitMs);
    // An empty value means removal, so no empty entry is stored.
    persistent = value.isEmpty() ? system->clear() : system->store (value);
    const juce::ScopedLock sl (lock);
    // Once the store has taken the change, the copy in memory is dropped so that an older token
    // cannot come back later.
    memoryOnly = persistent ? juce::String() : value;
}

// Tests the token actually stored, under the write lock, so a newer one written by another process
// stays when it does not match.
void CredentialStore::doRemoveIf (const std::function<bool (const juce::String&)>& matches)
{
    const WriteLock writing (lockWaitMs);
    juce::String stored;
    persistent = system->lookup (stored);
    if (persistent && stored.isNotEmpty() && matches (stored))
        persistent = system->clear();

    const juce::ScopedLock sl (lock);
    // Reached when the store did not answer or the removal failed; the value in memory has to pass
    // the same test.
    if (! persistent && memoryOnly.isNotEmpty() && matches (memoryOnly))
        memoryOnly = {};
}

//==============================================================================
void CredentialStore::queue (std::function<void()> job)
{
    // The thread is started by the first operation, so a store that is never used has none.
    if (worker == nullptr)
        worker = std::make_unique<Worker>();
    worker->add (std::move (job));
}

// With libsecret the cancellation is not undone, so this object goes on with memoryOnly from here.
void CredentialStore::giveUp()
{
    // The call in progress, and every later one, give up at once.
    system->cancel();
    persistent = false;
}

bool CredentialStore::runAndWait (std::function<void()> job)
{
    // A manual-reset event stays signalled, so the second wait also sees a job that ended just
    // after the first. It is shared because the job may end after this function has returned.
    auto done = std::make_shared<juce::WaitableEvent> (true);
    queue ([job = std::move (job), done]
    {
        job();
        done->signal();
    });

    if (done->wait (answerMs))
        return true;

    // Given up, the call ends at once (libsecret's calls are cancelled); a little time lets it
    // say so, where a call that cannot be stopped is left to end on its own.
    giveUp();
    // True here means the job came to its end after all, so its own result stands and the caller
    // skips its fallback.
    return done->wait (200);
}

juce::String CredentialStore::load()
{
    // Shared with the job, which may still write to it after load has returned.
    auto value = std::make_shared<juce::String>();
    if (runAndWait ([this, value] { *value = doLoad(); }))
        return *value;

    const juce::ScopedLock sl (lock);
    return memoryOnly;
}

void CredentialStore::save (const juce::String& value)
{
    if (runAndWait ([this, value] { doSave (value); }))
        return;

    // The job did not end in time, so the caller's thread keeps the value in memory itself.
    persistent = false;
    const juce::ScopedLock sl (lock);
    memoryOnly = value;
}

void CredentialStore::removeIf (std::function<bool (const juce::String&)> matches)
{
    // The job gets a copy of matches, because the fallback below may need it as well.
    if (runAndWait ([this, matches] { doRemoveIf (matches); }))
        return;

    persistent = false;
    const juce::ScopedLock sl (lock);
    if (memoryOnly.isNotEmpty() && matches (memoryOnly))
        memoryOnly = {};
}

// done is called on the worker thread, so a receiver that touches the interface has to pass the
// value on to the message thread. Nothing limits the wait here, unlike in load.
void CredentialStore::loadInBackground (std::function<void (const juce::String&)> done)
{
    queue ([this, done = std::move (done)]
    {
        const auto value = doLoad();
        if (done != nullptr)
            done (value);
    });
}

// done follows the write whether or not the store took it; doSave has by then kept a refused value
// in memory.
void CredentialStore::saveInBackground (const juce::String& value, std::function<void()> done)
{
    queue ([this, value, done = std::move (done)]
    {
        doSave (value);
        if (done != nullptr)
            done();
    });
}

// Both functions can be moved into the job, since no fallback runs on the caller's side;
// doRemoveIf deals with the value in memory itself.
void CredentialStore::removeIfInBackground (std::function<bool (const juce::String&)> matches, std::function<void()> done)
{
    queue ([this, matches = std::move (matches), done = std::move (done)]
    {
        doRemoveIf (matches);
        if (done != nullptr)
            done();
    });
}
