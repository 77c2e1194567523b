/*
 * Serves a small web shop over local HTTP with all its state in memory: catalogue, accounts,
 * sessions, payments, uploads and orders. Each request but the connection count is logged under a
 * route name in handle, which applies a planned fault if one is set or runs the handler; api then
 * sorts the JSON routes, public ones before those needing a session. Workers share that state
 * under one non-recursive mutex, so methods ending in Locked expect it held, while most others
 * take it themselves. Covers are drawn before start binds the port, and stop must end the
 * listening thread before the object goes.
 */
#include "StandInService.h"
#include "DemoMedia.h"
#include "service/Json.h"

#include <iostream>
#include <random>
#include <regex>

namespace
{
    // Largest body taken for one upload part, in bytes. With maxParts this caps an upload at 64 *
    // 8388608 = 536870912 bytes.
    constexpr size_t partSize = 8388608;
    constexpr int maxParts = 64;   // 500 MB in parts of 8 MiB, with room to spare

    // These two convert between the UTF-8 std::string used for HTTP and map keys and the
    // juce::String used for JSON and pages. text reads up to the first null byte, so it doesn't
    // suit binary bodies.
    juce::String text (const std::string& s) { return juce::String::fromUTF8 (s.c_str()); }
    std::string utf8 (const juce::String& s) { return s.toStdString(); }

    juce::String html (const juce::String& s)
    {
        // The ampersand must go first: replaced later, it would turn an already escaped "&lt;"
        // into "&amp;lt;". Both kinds of quote are covered, so the result also fits inside an
        // attribute value.
        return s.replace ("&", "&amp;").replace ("<", "&lt;").replace (">", "&gt;").replace ("\"", "&quot;").replace ("'", "&#39;");
    }

    std::string param (const httplib::Request& req, const char* name)
    {
        // A missing parameter and an empty one look the same to callers, which then refuse both by
        // the same test.
        return req.has_param (name) ? req.get_param_value (name) : std::string();
    }

    std::string today()
    {
        return utf8 (juce::Time::getCurrentTime().formatted ("%Y-%m-%d"));
    }

    bool isTrue (const juce::var& v)
    {
        // Consent must be a JSON boolean: the number 1 or the text "true" counts as not given.
        return v.isBool() ? (bool) v : false;
    }
}

//==============================================================================
StandInService::StandInService() : StandInService (Options {}) {}

// Prepares the folder and the server without opening a port; start does that. The routes are
// registered here, once, so they are in place before the first connection.
StandInService::StandInService (Options o)
    : options (std::move (o)),
      catalogue (demo::makeCatalogue())
{
    if (options.dataFolder == juce::File())
    {
        // With no folder given, a temporary path is used as a folder of its own. The scratch
        // object also marks that this service owns the folder and must delete it at the end; a
        // folder given in the options is left alone.
        scratch = std::make_unique<juce::TemporaryFile> (juce::String(), juce::TemporaryFile::useHiddenFile);
        data = scratch->getFile();
    }
    else
    {
        data = options.dataFolder;
    }

    data.createDirectory();
    // The 64 KiB of slack lets a part slightly over partSize reach uploadPart, which answers with
    // its own 400 message instead of the server refusing the body first.
    server.set_payload_max_length (partSize + 65536);
    // Connections are kept between requests, as a web server does; each open connection holds a
    // worker, so there are enough workers for several clients' pools of kept connections, and an
    // idle connection is closed after two seconds. Patience with slow readers: a busy machine must
    // not cut a download.
    server.new_task_queue = [] { return new httplib::ThreadPool (32); };
    server.set_keep_alive_max_count (1000);
    server.set_keep_alive_timeout (2);
    server.set_write_timeout (60, 0);
    routes();
}

StandInService::~StandInService()
{
    // The workers must have ended before the scratch folder goes, since a handler may still be
    // reading or writing there.
    stop();

    if (scratch != nullptr)
        scratch->getFile().deleteRecursively();
}

namespace
{
    // Where covers and extracts made by earlier processes of this same program are kept, when
    // DIVOVA_STANDIN_MEDIA_CACHE names a folder (the test runs set it: each test is a process of its
    // own, and drawing every cover took most of a sanitized test's start). A folder per build of the
    // program, so changed media are never served from an older one; the other builds' folders go.
    juce::File keptMediaFolder()
    {
        // A static local, so the environment is read and old folders are cleared once per process,
        // even when several services ask at the same time. An invalid File means nothing is kept,
        // and callers test for that.
        static const juce::File folder = []
        {
            const auto root = juce::SystemStats::getEnvironmentVariable ("DIVOVA_STANDIN_MEDIA_CACHE", {});
            // A relative path is refused along with an empty one, as it would depend on the
            // current directory.
            if (root.isEmpty() || ! juce::File::isAbsolutePath (root))
                return juce::File();

            const auto program = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
            // The folder name is a hash of the program's path, size and modification time, so a
            // rebuild changes at least the time and gets a new folder.
            const auto build = juce::String::toHexString (juce::String (program.getFullPathName() + "|"
                                                                        + juce::String (program.getSize()) + "|"
                                                                        + juce::String (program.getLastModificationTime().toMilliseconds()))
                                                             .hashCode64());
            const juce::File top (root);
            // Every direct subfolder with another name is deleted with its contents, so the
            // variable must name a folder that holds nothing else of value. Plain files at that
            // level stay.
            for (const auto& other : top.findChildFiles (juce::File::findDirectories, false))
                if (other.getFileName() != build)
                    other.deleteRecursively();

            const auto mine = top.getChildFile (build);
            return mine.createDirectory() ? mine : juce::File();
        }();
        return folder;
    }

    // Returns the cover's bytes from the kept folder if it can, otherwise draws them and tries to
    // keep them. The key must contain everything that changes the picture, as its hash is the file
    // name.
    juce::MemoryBlock keptOrDrawnCover (const demo::PackSpec& pack, const std::string& key)
    {
        const auto folder = keptMediaFolder();
        if (folder == juce::File())
            return demo::renderCover (pack, pack.cover);

        const auto kept = folder.getChildFile (juce::String::toHexString (juce::String::fromUTF8 (key.c_str()).hashCode64()) + ".cover");
        juce::MemoryBlock bytes;
        // An empty file counts as missing, so the cover is drawn again and the file replaced.
        if (kept.loadFileAsData (bytes) && bytes.getSize() > 0)
            return bytes;

        bytes = demo::renderCover (pack, pack.cover);
        // Written whole under another name first: a process reading it meanwhile finds none or all.
        juce::TemporaryFile part (kept, juce::TemporaryFile::useHiddenFile);
        // A failed write or rename is ignored on purpose: the bytes in hand are still good, and
        // the next process simply draws the cover again.
        if (part.getFile().replaceWithData (bytes.getData(), bytes.getSize()))
            part.overwriteTargetFileWithTemporary();
        return bytes;
    }
}

// Puts the pack's cover in coverBytes, going from the process-wide map to the kept folder to
// drawing. It takes the service's mutex itself, so it must be called without it. A pack with no
// cover leaves coverBytes as it was; cover checks the pack's own setting before using an entry.
void StandInService::drawCover (const demo::PackSpec& pack)
{
    if (pack.cover == demo::Cover::none)
        return;

    // Drawn once per process for each look of a pack: tests start many services.
    static std::mutex cacheLock;
    static std::map<std::string, std::shared_ptr<const juce::MemoryBlock>> drawn;
    // The format is part of the key, so the same pack drawn as PNG and as JPEG has two entries.
    const auto key = pack.id + "|" + pack.name + "|" + pack.genre + "|" + std::to_string ((int) pack.cover);

    std::shared_ptr<const juce::MemoryBlock> bytes;
    {
        // The lock is held while drawing, so two services starting together don't draw the same
        // cover twice: the second waits and then finds the entry filled.
        const std::lock_guard<std::mutex> lock (cacheLock);
        auto& entry = drawn[key];
        if (entry == nullptr)
            entry = std::make_shared<const juce::MemoryBlock> (keptOrDrawnCover (pack, key));
        bytes = entry;
    }

    // The cache lock is already released here, so the two locks are never held together and can't
    // be taken in opposite orders.
    const std::lock_guard<std::mutex> lock (mutex);
    coverBytes[pack.id] = std::move (bytes);
}

// Opens the port and returns its number, or -1 when it can't be had. Port 0 asks the system for a
// free one. It returns once the service answers a request, or after the attempts below run out.
int StandInService::start (int wanted)
{
    // Covers come before the port is bound, so the first client already finds them. packs() gives
    // a copy, which lets drawCover take the mutex inside the loop.
    for (const auto& pack : packs())
        drawCover (pack);

    // Cleared before any worker runs: left set by an earlier stop, it would cut short every delay
    // and stall.
    stopping = false;
    port = wanted == 0 ? server.bind_to_any_port ("127.0.0.1")
                       : (server.bind_to_port ("127.0.0.1", wanted) ? wanted : -1);
    if (port < 0)
        return -1;

    // listen_after_bind blocks until the server is stopped, so it has a thread of its own, which
    // stop joins.
    thread = std::thread ([this] { server.listen_after_bind(); });
    while (! server.is_running())
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    // Running is said before the workers are all started: one answered request means they are,
    // so that nothing of the service starts after this returns.
    httplib::Client self ("127.0.0.1", port);
    // Without keep-alive this client's connection closes after its answer instead of occupying a
    // worker. The route it asks for bypasses handle, so these probes don't appear in the request
    // log or the connection count.
    self.set_keep_alive (false);
    for (int attempt = 0; attempt < 500 && ! self.Get ("/standin/connections"); ++attempt)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));

    return port;
}

// May be called more than once, as the destructor calls it again: the second time the thread is no
// longer joinable and nothing is waited for.
void StandInService::stop()
{
    // Set before the server is told to stop, so workers sleeping in a delay or a stall leave
    // within about 20 ms. Otherwise the join would last as long as the longest fault.
    stopping = true;
    server.stop();
    if (thread.joinable())
        thread.join();
}

std::string StandInService::base() const { return "http://127.0.0.1:" + std::to_string (port) + "/"; }
std::string StandInService::endpoint() const { return base() + "api.php"; }

// Reports an event to the console callback, or to standard output when there is none. Handlers
// call it from worker threads and after releasing the mutex, so a callback may call methods such
// as lastCode without a deadlock.
void StandInService::say (const std::string& line) const
{
    if (options.console)
        options.console (line);
    else
        std::cout << line << std::endl;
}

//==============================================================================
void StandInService::routes()
{
    // Wraps a handler so that it passes through handle under a fixed route name, the name setFault
    // must use. Everything is captured by value because these locals are gone when requests
    // arrive.
    auto on = [this] (const std::string& route, Handler handler)
    {
        return [this, route, handler] (const httplib::Request& req, httplib::Response& res)
        {
            handle (route, req, res, handler);
        };
    };

    auto apiHandler = [this] (const httplib::Request& req, httplib::Response& res)
    {
        // For the API the route name is the r parameter itself, so a fault set on "moi" touches
        // that call and no other on the same path.
        handle (param (req, "r"), req, res, [this] (const httplib::Request& q, httplib::Response& r) { api (q, r); });
    };

    server.Get ("/api.php", apiHandler);
    server.Post ("/api.php", apiHandler);
    // The pattern takes one path segment, so a name holding a slash doesn't match. The captured
    // part reaches the handler as matches[1].
    server.Get ("/covers/([^/]+)", on ("couverture", [this] (auto& q, auto& r) { cover (q, r); }));
    server.Get ("/extraits/([^/]+)\\.mp3", on ("extrait", [this] (auto& q, auto& r) { extract (q, r); }));
    server.Get ("/plugin/version.txt", on ("version", [this] (auto&, auto& r)
    {
        r.set_content (options.latestVersion + "\n", "text/plain");
    }));
    server.Get ("/payer.php", on ("page", [this] (auto& q, auto& r) { paymentPage (q, r); }));
    server.Post ("/payer.php", on ("page", [this] (auto& q, auto& r) { confirmPayment (q, r); }));
    // Registered without handle: asking for the count neither adds to it nor meets a fault.
    server.Get ("/standin/connections", [this] (const httplib::Request&, httplib::Response& r)
    {
        r.set_content (std::to_string (connections()) + "\n", "text/plain");
    });

    const std::pair<const char*, const char*> pages[] = {
        { "/aide.php", "Help" }, { "/plugin.php", "Download the plug-in" }, { "/compte.php", "Your account" },
        { "/cgv.php", "Terms of sale" }, { "/appel.php", "Book a call" }, { "/licence.php", "Licence" },
        { "/commande.php", "Your order" }, { "/pack.php", "Pack" },
    };

    // These pages share the route name "page" with the payment pages, so one fault on "page"
    // covers them together. The title is copied into each handler since the table lives only
    // during this call.
    for (const auto& [path, title] : pages)
        server.Get (path, on ("page", [t = juce::String (title)] (auto& q, auto& r)
        {
            auto body = "<p>This page of the divova.tov&eacute;l website is a stand-in.</p>";
            juce::String details;
            // Parameters are echoed in a list, so whoever opens the page can see what the link
            // carried. Names and values come from the URL, hence the escaping of both.
            for (const auto& [k, v] : q.params)
                details << "<li>" << html (text (k)) << ": " << html (text (v)) << "</li>";
            page (r, t, juce::String (body) + (details.isEmpty() ? "" : "<ul>" + details + "</ul>"));
        }));
}

// Common entry for the wrapped routes: log, then fault or handler. The mutex is released before
// the handler runs, because handlers lock it themselves. Logging first means that a request
// answered by a fault is recorded too.
void StandInService::handle (const std::string& route, const httplib::Request& req, httplib::Response& res, const Handler& handler)
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        log.push_back ({ req.method, route, req.path, req.params, req.headers, req.body.size(), req.remote_port });
    }

    Fault fault;
    if (takeFault (route, fault))
        applyFault (fault, req, res, handler);
    else
        handler (req, res);
}

// Copies the route's fault and uses up one of its turns, under one lock so that parallel requests
// can't share a turn. A count of 2 spoils two requests and lets the third through; a negative
// count never runs down; zero means spent, and the entry stays in the map.
bool StandInService::takeFault (const std::string& route, Fault& fault)
{
    const std::lock_guard<std::mutex> lock (mutex);
    auto it = faults.find (route);
    if (it == faults.end() || it->second.times == 0)
        return false;

    fault = it->second;
    if (it->second.times > 0)
        --it->second.times;
    return true;
}

// Applies the first fault that fits, in this order: expired session, fixed status, text before the
// body, then a cut or stalled answer. The delay comes before any of them and can be used alone.
// With an expired session or a fixed status the handler doesn't run, so the request changes
// nothing in the service.
void StandInService::applyFault (const Fault& fault, const httplib::Request& req, httplib::Response& res, const Handler& handler)
{
    // Waits in steps of 20 ms to notice a stop, so the delay is rounded up: 50 ms takes three
    // steps, about 60 ms.
    for (int waited = 0; waited < fault.delayMs && ! stopping; waited += 20)
        std::this_thread::sleep_for (std::chrono::milliseconds (20));

    // Answers as if the session were gone but leaves the sessions map alone; the same token works
    // again once the fault is spent.
    if (fault.expireSession)
        return message (res, 401, "Your session has expired: sign in again.");

    // Three shapes of failure: a web page where JSON is expected, a bare status with no body, or
    // the usual JSON message.
    if (fault.status != 0)
    {
        if (fault.html)
            return page (res, "Error", "<p>Something went wrong.</p>", fault.status);
        if (fault.message.empty())
            return (void) (res.status = fault.status);
        return message (res, fault.status, fault.message);
    }

    if (! fault.before.empty())
    {
        // The handler has to run first, as it fills the body that the extra text is put in front
        // of. Its effects on the service are real.
        handler (req, res);
        res.body = fault.before + res.body;
        return;
    }

    if (! fault.truncate && ! fault.drop && fault.stallMs <= 0)
        return handler (req, res);

    // The request is carried out in full and only the answer is damaged. A client that repeats it
    // meets the changed state: a purchase or an upload part has already been recorded.
    handler (req, res);

    // Announce the answer's full length, send part of it (half, or nothing), then hang up, or
    // (stalling) wait before the rest.
    const auto whole = std::make_shared<std::string> (res.body);
    // Copied before set_content_provider below replaces it. Streamed sounds have a provider and a
    // length; the other answers have a body, kept alive by the shared string.
    auto provider = res.content_provider_;
    const auto length = provider ? res.content_length_ : whole->size();
    // Bytes let through before the cut or the pause: none for a drop, otherwise half rounded down,
    // so 500 of 1001.
    const auto allowed = fault.drop ? 0 : length / 2;
    const auto cut = fault.truncate || fault.drop;
    // Shared rather than copied, so the wait is spent once for the answer: calls after the pause
    // find it at zero and send the rest without waiting.
    const auto stall = std::make_shared<int> (fault.stallMs);
    const auto type = res.get_header_value ("Content-Type");
    res.body.clear();

    res.set_content_provider (length, type.empty() ? "application/octet-stream" : type,
        [this, whole, provider, allowed, cut, stall] (size_t offset, size_t size, httplib::DataSink& sink) mutable
        {
            // Offsets count from the start of the whole content. Returning false makes the server
            // end the answer short of the length it announced.
            if (offset >= allowed && cut)
                return false;

            if (offset >= allowed)
            {
                for (; *stall > 0 && ! stopping; *stall -= 20)
                    std::this_thread::sleep_for (std::chrono::milliseconds (20));
                if (stopping)
                    return false;
            }
            else
            {
                // Stops this write exactly at the limit. With 500 bytes allowed, a call at offset
                // 400 asking for 4096 sends 100, and the next call starts at 500, where the cut or
                // the pause applies.
                size = std::min (size, allowed - offset);
            }

            if (provider)
            {
                // Let the real provider write, but never beyond the allowed bytes.
                httplib::DataSink limited;
                // Counts what this one call has passed on. A provider that writes more than it was
                // asked for is trimmed to the size left.
                size_t sent = 0;
                limited.write = [&] (const char* d, size_t n) { n = std::min (n, size - sent); sent += n; return sink.write (d, n); };
                limited.is_writable = sink.is_writable;
                // The inner provider must not end the answer: more calls may follow, and the real
                // sink decides when all has been sent.
                limited.done = [] {};
                return provider (offset, size, limited);
            }
            return sink.write (whole->data() + offset, size);
        });
}

//==============================================================================
void StandInService::api (const httplib::Request& req, httplib::Response& res)
{
    // Picks the handler from the route name and the method. Handlers are called without the mutex
    // and take it themselves.
    const auto route = param (req, "r");
    const bool post = req.method == "POST";
    // An upload part's body is raw file content, not JSON, so it is left unparsed and uploadPart
    // reads it from the request.
    const auto body = route == "brief/fichier" ? juce::var() : Json::parse (text (req.body));

    if (route == "auth/code" && post)      return askCode (body, res);
    if (route == "auth/verifier" && post)  return verify (body, res);
    if (route == "catalogue" && ! post)    return catalogueRoute (req, res);
    if (route == "offres" && ! post)       return json (res, demo::makeOffers (text (base())));

    static const std::set<std::string> known { "auth/deconnexion", "moi", "pack", "obtenir", "acheter", "lien-site",
                                               "mes-briefs", "brief", "son", "brief/fichier" };
    // Checked before the session, so a misspelt route gives 404 whether or not the caller is
    // signed in.
    if (known.count (route) == 0)
        return message (res, 404, "Unknown route.");

    // Everything from here on needs a session. The e-mail found is passed to the handlers, which
    // don't read the session again.
    const auto email = sessionOf (req);
    if (email.empty())
        return message (res, 401, "Your session has expired: sign in again.");

    if (route == "auth/deconnexion" && post)  return signOut (req, res);
    if (route == "moi" && ! post)             return library (email, res);
    if (route == "pack" && ! post)            return packSounds (email, req, res);
    if (route == "obtenir" && post)           return claim (email, body, res);
    if (route == "acheter" && post)           return buy (email, body, res);
    if (route == "son" && ! post)             return sound (email, req, res);
    if (route == "brief/fichier" && post)     return uploadPart (email, req, res);
    if (route == "brief" && post)             return brief (email, body, res);

    if (route == "lien-site" && ! post)
    {
        auto o = new juce::DynamicObject();
        o->setProperty ("url", text (base() + "compte.php"));
        return json (res, o);
    }

    if (route == "mes-briefs" && ! post)
    {
        auto o = new juce::DynamicObject();
        o->setProperty ("briefs", briefsOf (email));
        return json (res, o);
    }

    // Reached by a signed-in request for a known route with the wrong method, since each test
    // above pairs a route with its method.
    message (res, 405, "Wrong method for this route.");
}

// Returns the e-mail of the session, or an empty string when the headers or the token aren't
// valid. It locks the mutex, so callers must not hold it yet.
std::string StandInService::sessionOf (const httplib::Request& req) const
{
    const auto bearer = req.get_header_value ("Authorization");
    const auto token = req.get_header_value ("X-Auth-Token");
    const std::string prefix = "Bearer ";

    // The token must come in both headers with the same value. The size test comes before substr
    // and also refuses "Bearer " with nothing after it.
    if (token.empty() || bearer.size() <= prefix.size() || bearer.compare (0, prefix.size(), prefix) != 0
        || bearer.substr (prefix.size()) != token)
        return {};

    const std::lock_guard<std::mutex> lock (mutex);
    const auto it = sessions.find (token);
    return it == sessions.end() ? std::string() : it->second;
}

// Finds the account, or creates and fills it on first use; the mutex must be held. The seeded
// flag, not the presence in the map, tells whether the starting content was given, so packs and
// orders added later aren't overwritten.
StandInService::Account& StandInService::accountLocked (const std::string& email)
{
    auto& account = accounts[email];
    if (! account.seeded)
    {
        // Every new account owns three packs and has a few past orders, so each page has content.
        account.seeded = true;
        account.owned = { "aurora-toplines", "velours", "soul-rnb" };
        // Adds the packs given to everyone so far. Accounts that already exist are handled by
        // addExtraSound instead.
        account.owned.insert (ownedByAll.begin(), ownedByAll.end());
        account.briefs = demo::makeSeedOrders (text (base()));
    }
    return account;
}

// Returns the pack named by the id parameter if the account owns it. On null the error answer, 404
// or 403, is already written and the caller just returns. The mutex must stay held while the
// pointer is used.
const demo::PackSpec* StandInService::ownedPackLocked (const std::string& email, const httplib::Request& req, httplib::Response& res)
{
    const auto* pack = findPackLocked (param (req, "id"));
    if (pack == nullptr)
        message (res, 404, "This pack doesn't exist.");
    else if (accountLocked (email).owned.count (pack->id) == 0)
        message (res, 403, "This pack isn't in your library.");
    else
        return pack;
    return nullptr;
}

// The pointer leads into the catalogue vector, which addPack may move or overwrite. It is good
// only under the mutex, so code that goes on after unlocking copies what it needs.
const demo::PackSpec* StandInService::findPackLocked (const std::string& id) const
{
    for (const auto& p : catalogue)
        if (p.id == id)
            return &p;
    return nullptr;
}

//==============================================================================
void StandInService::askCode (const juce::var& body, httplib::Response& res)
{
    const auto email = utf8 (body["email"].toString().trim().toLowerCase());
    // The first test also catches an empty address, so front and back are never called on an empty
    // string. "@x" and "x@" are refused; nothing more of the form is checked.
    if (email.find ('@') == std::string::npos || email.front() == '@' || email.back() == '@')
        return message (res, 400, "This e-mail address doesn't look right.");

    std::string code;
    {
        std::random_device random;
        // The remainder lies between 0 and 899999, so the code runs from 100000 to 999999: six
        // digits with no leading zero.
        code = std::to_string (100000 + random() % 900000);
        const std::lock_guard<std::mutex> lock (mutex);
        // A new request replaces the address's earlier code, which stops working.
        codes[email] = code;
    }

    say ("sign-in code for " + email + ": " + code);
    json (res, juce::var (new juce::DynamicObject()));
}

void StandInService::verify (const juce::var& body, httplib::Response& res)
{
    // Trimmed and lowered exactly as in askCode, as the address is the key under which the code
    // was stored.
    const auto email = utf8 (body["email"].toString().trim().toLowerCase());
    const auto code = utf8 (body["code"].toString().trim());
    std::string token;

    {
        const std::lock_guard<std::mutex> lock (mutex);
        const auto it = codes.find (email);
        // A code matches only for the address it was made for. The fixed code, when one is
        // configured, works for any address with an @, even if no code was asked for.
        const bool handedOut = it != codes.end() && ! code.empty() && it->second == code;
        const bool fixed = ! options.fixedCode.empty() && code == options.fixedCode && email.find ('@') != std::string::npos;

        if (! handedOut && ! fixed)
            return message (res, 400, "This code is wrong or has expired.");

        // A code that was handed out works once. Signing in with the fixed code leaves a waiting
        // code in place.
        if (handedOut)
            codes.erase (it);

        token = randomHex (24);
        sessions[token] = email;
        // Called for its effect: the account exists and has its starting content before the token
        // is given out.
        accountLocked (email);
    }

    say ("signed in: " + email + " on " + utf8 (body["appareil"].toString()));
    auto o = new juce::DynamicObject();
    o->setProperty ("jeton", text (token));
    o->setProperty ("email", text (email));
    json (res, o);
}

void StandInService::signOut (const httplib::Request& req, httplib::Response& res)
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        // The session check has already shown that this header equals the bearer token, so it can
        // be used as the key. Other sessions of the same account go on.
        sessions.erase (req.get_header_value ("X-Auth-Token"));
    }
    json (res, juce::var (new juce::DynamicObject()));
}

//==============================================================================
juce::var StandInService::storePackJson (const demo::PackSpec& p, const std::string& email) const
{
    // The caller holds the mutex, because accounts is read below without locking.
    auto o = new juce::DynamicObject();
    const auto b = text (base());
    o->setProperty ("id", text (p.id));
    o->setProperty ("nom", text (p.name));
    o->setProperty ("bpm", text (p.bpm));
    o->setProperty ("tonalite", text (p.key));
    o->setProperty ("langue", text (p.language));
    o->setProperty ("genre", text (p.genre));
    // A missing cover is sent as the text "null" rather than left out, so the property is there
    // for each pack; the extract does the same.
    o->setProperty ("image", p.cover == demo::Cover::none ? juce::var ("null")
                                                          : juce::var (b + "covers/" + text (p.id) + (p.cover == demo::Cover::png ? ".png" : ".jpg")));
    o->setProperty ("accroche", text (p.tagline));
    o->setProperty ("description", text (p.description));
    o->setProperty ("contenu", text (p.contents));
    o->setProperty ("url", b + "pack.php?id=" + text (p.id));
    o->setProperty ("extrait", p.hasExtract ? juce::var (b + "extraits/" + text (p.id) + ".mp3") : juce::var ("null"));
    o->setProperty ("prix", p.price);
    o->setProperty ("prix_actuel", p.currentPrice);
    o->setProperty ("gratuit", p.free);
    o->setProperty ("en_lancement", p.launching);
    o->setProperty ("nouveau", p.isNew);

    // Looked up with find, not accountLocked, so that browsing the store creates no account. A
    // visitor without a session has an empty e-mail here.
    const auto account = accounts.find (email);
    o->setProperty ("possede", account != accounts.end() && account->second.owned.count (p.id) > 0);
    return o;
}

juce::var StandInService::soundJson (const demo::SoundSpec& s)
{
    auto o = new juce::DynamicObject();
    o->setProperty ("chemin", text (s.path));
    o->setProperty ("nom", text (s.name));
    o->setProperty ("categorie", text (s.category));
    o->setProperty ("section", s.section.empty() ? juce::var ("null") : juce::var (text (s.section)));
    o->setProperty ("couche", text (s.layer));
    o->setProperty ("version", text (s.version));
    o->setProperty ("tonalite", text (s.key));
    o->setProperty ("bpm", s.bpm);
    o->setProperty ("mesure", s.bars);
    // Rounded to the millisecond: 2.34567 seconds becomes 2.346.
    o->setProperty ("duree", std::round (s.duration() * 1000.0) / 1000.0);
    o->setProperty ("taille", s.size());
    return o;
}

juce::var StandInService::soundsJson (const demo::PackSpec& pack, bool withPreview)
{
    // Keeps the pack's order of sounds. The store asks without the "Preview" category; the owner's
    // library asks for everything.
    juce::Array<juce::var> sounds;
    for (const auto& s : pack.sounds)
        if (withPreview || s.category != "Preview")
            sounds.add (soundJson (s));
    auto o = new juce::DynamicObject();
    o->setProperty ("sons", sounds);
    return o;
}

void StandInService::catalogueRoute (const httplib::Request& req, httplib::Response& res)
{
    // The catalogue is public; a valid session adds what the user owns.
    const auto email = sessionOf (req);
    const std::lock_guard<std::mutex> lock (mutex);

    if (req.has_param ("id"))
    {
        const auto* pack = findPackLocked (param (req, "id"));
        if (pack == nullptr)
            return message (res, 404, "This pack doesn't exist.");

        // The store lists what the pack holds; its preview mix is the extract.
        return json (res, soundsJson (*pack, false));
    }

    juce::Array<juce::var> packs;
    for (const auto& p : catalogue)
        packs.add (storePackJson (p, email));
    auto o = new juce::DynamicObject();
    o->setProperty ("packs", packs);
    json (res, o);
}

void StandInService::library (const std::string& email, httplib::Response& res)
{
    const std::lock_guard<std::mutex> lock (mutex);
    const auto& account = accountLocked (email);
    juce::Array<juce::var> packs;

    for (const auto& p : catalogue)
    {
        if (account.owned.count (p.id) == 0)
            continue;
        const auto store = storePackJson (p, email);
        auto o = new juce::DynamicObject();
        // Reuses the store's values for the fields both lists share, so a pack reads the same in
        // each. Prices and texts are left out, and the version is added, which the store doesn't
        // give.
        for (auto key : { "id", "nom", "bpm", "tonalite", "langue", "image", "genre" })
            o->setProperty (key, store[key]);
        o->setProperty ("version", text (p.version));
        packs.add (o);
    }

    auto o = new juce::DynamicObject();
    o->setProperty ("packs", packs);
    json (res, o);
}

void StandInService::packSounds (const std::string& email, const httplib::Request& req, httplib::Response& res)
{
    const std::lock_guard<std::mutex> lock (mutex);
    // On failure ownedPackLocked has already written the answer, so there is no else.
    if (const auto* pack = ownedPackLocked (email, req, res))
        json (res, soundsJson (*pack, true));
}

//==============================================================================
void StandInService::claim (const std::string& email, const juce::var& body, httplib::Response& res)
{
    const auto id = utf8 (body["id"].toString());
    {
        const std::lock_guard<std::mutex> lock (mutex);
        const auto* pack = findPackLocked (id);
        if (pack == nullptr)
            return message (res, 404, "This pack doesn't exist.");
        if (! pack->free)
            return message (res, 400, "This pack isn't free.");
        // Both consents are required, the licence and the newsletter, and each must be a real
        // boolean.
        if (! isTrue (body["licence"]) || ! isTrue (body["inscription"]))
            return message (res, 400, "Please accept the licence and the newsletter.");
        // Claiming a pack again succeeds and changes nothing, unlike buy, which refuses a pack
        // already owned.
        accountLocked (email).owned.insert (id);
    }

    say ("free pack " + id + " claimed by " + email);
    auto o = new juce::DynamicObject();
    o->setProperty ("ok", true);
    json (res, o);
}

void StandInService::buy (const std::string& email, const juce::var& body, httplib::Response& res)
{
    const auto id = utf8 (body["id"].toString());
    // 24 hexadecimal digits that stand for the purchase in the payment page's address.
    const auto payment = randomHex (12);
    {
        const std::lock_guard<std::mutex> lock (mutex);
        const auto* pack = findPackLocked (id);
        if (pack == nullptr)
            return message (res, 404, "This pack doesn't exist.");
        if (pack->free)
            return message (res, 400, "This pack is free: get it instead.");
        if (accountLocked (email).owned.count (id) > 0)
            return message (res, 400, "You already own this pack.");
        // Only a pending payment is recorded. The pack joins the library when confirmPayment
        // receives the page's form.
        payments[payment] = { email, id, false };
    }

    auto o = new juce::DynamicObject();
    o->setProperty ("url", text (base() + "payer.php?paiement=" + payment));
    json (res, o);
}

void StandInService::paymentPage (const httplib::Request& req, httplib::Response& res)
{
    const auto id = param (req, "paiement");
    const bool fr = param (req, "l") == "fr";
    // Held until the page is built, because both the payment and the pack are used in place. An
    // unknown payment and a payment whose pack isn't found get the same 404.
    const std::lock_guard<std::mutex> lock (mutex);
    const auto it = payments.find (id);
    const auto* pack = it == payments.end() ? nullptr : findPackLocked (it->second.packId);

    if (pack == nullptr)
        return page (res, fr ? "Paiement introuvable" : "Payment not found", "<p>This payment doesn't exist.</p>", 404);

    if (it->second.paid)
        return page (res, juce::String::fromUTF8 (fr ? "D\xc3\xa9j\xc3\xa0 pay\xc3\xa9" : "Already paid"),
                     fr ? "<p>Retourne dans le plug-in.</p>" : "<p>Go back to the plug-in.</p>");

    // Always two decimals, so 29.9 is shown as 29.90.
    const auto price = juce::String (pack->currentPrice, 2) + " &euro;";
    juce::String body;
    // The form posts the payment id and the language back as hidden fields; confirmPayment needs
    // the first to find the payment and the second to answer in the same language.
    body << "<p>" << html (text (pack->name)) << " &middot; " << price << "</p>"
         << "<p>" << html (text (it->second.email)) << "</p>"
         << "<form method=\"post\" action=\"payer.php\">"
         << "<input type=\"hidden\" name=\"paiement\" value=\"" << html (text (id)) << "\">"
         << "<input type=\"hidden\" name=\"l\" value=\"" << (fr ? "fr" : "en") << "\">"
         << "<button type=\"submit\" id=\"pay\">" << (fr ? "Payer " : "Pay ") << price << "</button></form>";
    // The c is written as \x63 because a hexadecimal escape takes in every hexadecimal digit after
    // it: a plain c would be read as part of the escape before it.
    page (res, juce::String::fromUTF8 (fr ? "Paiement s\xc3\xa9\x63uris\xc3\xa9" : "Secure payment"), body);
}

void StandInService::confirmPayment (const httplib::Request& req, httplib::Response& res)
{
    const auto id = param (req, "paiement");
    const bool fr = param (req, "l") == "fr";
    std::string line;
    {
        const std::lock_guard<std::mutex> lock (mutex);
        const auto it = payments.find (id);
        if (it == payments.end())
            return page (res, "Payment not found", "<p>This payment doesn't exist.</p>", 404);

        // Sending the form twice has the same result as once: the payment stays paid and the pack
        // is owned.
        it->second.paid = true;
        accountLocked (it->second.email).owned.insert (it->second.packId);
        line = "payment " + id + ": " + it->second.packId + " for " + it->second.email;
    }

    say (line);
    page (res, fr ? "Merci !" : "Thank you!", juce::String::fromUTF8 (fr ? "<p>Paiement confirm\xc3\xa9. Retourne dans le plug-in : le pack est dans ta biblioth\xc3\xa8que.</p>"
                                                 : "<p>Payment confirmed. Go back to the plug-in: the pack is in your library.</p>"));
}

//==============================================================================
void StandInService::sound (const std::string& email, const httplib::Request& req, httplib::Response& res)
{
    // A copy, because the answer is streamed after this method returns and the mutex is released,
    // when the catalogue may have changed.
    demo::SoundSpec file;
    {
        const std::lock_guard<std::mutex> lock (mutex);
        const auto* pack = ownedPackLocked (email, req, res);
        if (pack == nullptr)
            return;

        const auto path = param (req, "chemin");
        const auto it = std::find_if (pack->sounds.begin(), pack->sounds.end(), [&] (auto& s) { return s.path == path; });
        if (it == pack->sounds.end())
            return message (res, 404, "This sound doesn't exist.");
        file = *it;
    }

    if (file.source != juce::File())
    {
        // Held by a shared pointer because the callback must be copyable. The stream stays open as
        // long as the answer needs it.
        auto stream = std::shared_ptr<juce::FileInputStream> (file.source.createInputStream().release());
        if (stream == nullptr)
            return message (res, 500, "This sound can't be read.");

        return res.set_content_provider ((size_t) file.size(), "audio/wav", [stream] (size_t offset, size_t size, httplib::DataSink& sink)
        {
            char buffer[65536];
            // The position is set on each call, since a range request can begin anywhere in the
            // file.
            stream->setPosition ((juce::int64) offset);
            const auto n = stream->read (buffer, (int) std::min (size, sizeof (buffer)));
            // A read that yields nothing returns false and ends the transfer, so a file that
            // became shorter doesn't leave the server asking forever.
            return n > 0 && sink.write (buffer, (size_t) n);
        });
    }

    // The synthesiser makes just the bytes asked for, at most 64 KiB a call, so a long sound is
    // never held whole in memory.
    auto synth = std::make_shared<demo::SoundSynth> (file);
    res.set_content_provider ((size_t) synth->size(), "audio/wav", [synth] (size_t offset, size_t size, httplib::DataSink& sink)
    {
        char buffer[65536];
        const auto n = synth->read ((juce::int64) offset, buffer, std::min (size, sizeof (buffer)));
        return n > 0 && sink.write (buffer, n);
    });
}

void StandInService::cover (const httplib::Request& req, httplib::Response& res)
{
    const auto file = req.matches[1].str();
    const auto dot = file.rfind ('.');
    // Cuts at the last dot, so an id may contain dots itself; with no dot, the whole name is the
    // id. The extension isn't compared: the content type follows the pack's own format.
    const auto id = file.substr (0, dot);
    std::shared_ptr<const juce::MemoryBlock> bytes;
    auto png = false;
    {
        const std::lock_guard<std::mutex> lock (mutex);
        const auto* p = findPackLocked (id);
        const auto it = coverBytes.find (id);
        if (p == nullptr || p->cover == demo::Cover::none || it == coverBytes.end())
            return message (res, 404, "No cover.");
        // Shares ownership of the picture, so it stays alive after unlocking even if addPack puts
        // another in its place.
        bytes = it->second;
        png = p->cover == demo::Cover::png;
    }

    res.set_content (static_cast<const char*> (bytes->getData()), bytes->getSize(), png ? "image/png" : "image/jpeg");
}

void StandInService::extract (const httplib::Request& req, httplib::Response& res)
{
    // Copied so that the slow encoding runs without the mutex and other requests go on meanwhile.
    demo::PackSpec pack;
    {
        const std::lock_guard<std::mutex> lock (mutex);
        const auto* p = findPackLocked (req.matches[1].str());
        if (p == nullptr || ! p->hasExtract)
            return message (res, 404, "No extract.");
        pack = *p;
    }

    // An extract is made from the pack's id, key and tempo.
    const auto kept = keptMediaFolder();
    // The shared folder outlives this process and its catalogue, so each mix of id, key and tempo
    // has a subfolder. In the service's own data folder one is enough.
    const auto folder = kept == juce::File()
                          ? data.getChildFile ("extracts")
                          : kept.getChildFile ("extracts-" + juce::String::toHexString (text (pack.id + "|" + pack.key + "|" + pack.bpm).hashCode64()));
    const auto file = demo::extractFor (pack, folder);
    juce::MemoryBlock bytes;
    if (! file.existsAsFile() || ! file.loadFileAsData (bytes))
        return message (res, 500, "The extract could not be made.");

    res.set_content (static_cast<const char*> (bytes.getData()), bytes.getSize(), "audio/mpeg");
}

//==============================================================================
void StandInService::uploadPart (const std::string& email, const httplib::Request& req, httplib::Response& res)
{
    // Stores one part of a file sent in pieces and joins them when the last one arrives, in
    // whatever order they came. The answer says whether the file is complete and, if so, gives the
    // reference to quote in a brief.
    const auto id = param (req, "envoi");
    const auto name = param (req, "nom");
    const auto index = juce::String (param (req, "partie")).getIntValue();
    const auto total = juce::String (param (req, "total")).getIntValue();
    static const std::regex uploadId ("^[0-9a-f]{32}$");

    // The strict form of the id matters because it becomes a folder name. Comparing the part
    // number with its own text refuses what the conversion lets through: "01" reads as 1 and "abc"
    // as 0, but neither equals the number written back.
    if (! std::regex_match (id, uploadId) || name.empty() || total < 1 || total > maxParts
        || index < 0 || index >= total || param (req, "partie") != std::to_string (index)
        || req.body.size() > partSize)
        return message (res, 400, "This upload isn't valid.");

    const auto folder = data.getChildFile ("uploads").getChildFile (id);
    std::string reference;
    {
        // Held through the writing and joining, so two last parts arriving together can't both
        // build the file.
        const std::lock_guard<std::mutex> lock (mutex);
        auto& upload = uploads[id];
        // An empty e-mail means the entry was just created: this part, whichever it is, fixes the
        // owner and the total. Later parts must agree with both.
        if (upload.email.empty())
            upload = { email, name, total, {} };
        else if (upload.email != email || upload.total != total)
            return message (res, 400, "This upload isn't valid.");

        folder.createDirectory();
        if (! folder.getChildFile (juce::String (index)).replaceWithData (req.body.data(), req.body.size()))
            return message (res, 500, "The part could not be stored.");
        // Recorded after the file is written, so a failed part isn't counted. A part sent again
        // overwrites its file and leaves the set unchanged.
        upload.parts.insert (index);

        // With a total of 3 and parts arriving as 2, 0, 1, the third arrival makes the set
        // complete, and the loop below writes them as 0, 1, 2.
        if ((int) upload.parts.size() == total)
        {
            reference = "instru-" + id.substr (0, 12);
            // The client's file name is stripped of characters such as slashes, so the result
            // stays directly in the uploads folder.
            const auto target = data.getChildFile ("uploads").getChildFile (text (reference) + "-" + juce::File::createLegalFileName (text (name)));
            juce::FileOutputStream out (target);
            // An output stream opens an existing file at its end. Without this, a second upload
            // under the same reference would be added to the first.
            out.truncate();
            for (int i = 0; i < total; ++i)
            {
                juce::FileInputStream in (folder.getChildFile (juce::String (i)));
                out.writeFromInputStream (in, -1);
            }
            out.flush();
            folder.deleteRecursively();
            // The upload reference taken above is dead after this line. The same id can then start
            // a new upload.
            uploads.erase (id);
            uploaded[reference] = target;
            accountLocked (email).uploads.insert (reference);
        }
    }

    auto o = new juce::DynamicObject();
    // The reference is filled only by the joining step, so it also serves as the sign that the
    // file is complete.
    o->setProperty ("complet", ! reference.empty());
    if (! reference.empty())
    {
        o->setProperty ("fichier", text (reference));
        say ("instrumental " + name + " received as " + reference);
    }
    json (res, o);
}

// Checks an order form and files it in the account. The tests go from the offer to the terms to
// the name, and the first that fails decides the message.
void StandInService::brief (const std::string& email, const juce::var& body, httplib::Response& res)
{
    const auto offers = demo::makeOffers (text (base()));
    juce::var offer;
    for (const auto& f : *offers["formules"].getArray())
        if (f["cle"].toString() == body["formule"].toString())
            offer = f;

    if (offer.isVoid())
        return message (res, 400, "Choose one of the offers.");
    if (! isTrue (body["conditions"]))
        return message (res, 400, "Please accept the terms of sale.");
    if (body["nom"].toString().trim().isEmpty())
        return message (res, 400, "Tell us your artist name.");

    juce::String reference;
    {
        const std::lock_guard<std::mutex> lock (mutex);
        auto& account = accountLocked (email);
        const auto file = utf8 (body["fichier_instru"].toString());
        // The instrumental is optional, but a reference that is given must come from an upload
        // this same account completed.
        if (! file.empty() && account.uploads.count (file) == 0)
            return message (res, 400, "This instrumental file is unknown.");

        reference = "DT-" + juce::String (nextReference++);
        const bool express = isTrue (body["express"]);
        auto o = new juce::DynamicObject();
        o->setProperty ("reference", reference);
        o->setProperty ("formule", offer["nom"]);
        o->setProperty ("formule_en", offer["nom_en"]);
        o->setProperty ("titre", body["titre_reprise"].toString());
        o->setProperty ("genre", body["genre"].toString());
        o->setProperty ("bpm", body["bpm"].toString());
        o->setProperty ("date", text (today()));
        // An express order starts in a waiting step and carries a link to its order page; an
        // ordinary one starts as received, with no link.
        o->setProperty ("etape", express ? "attente_express" : "recu");
        if (express)
            o->setProperty ("lien", text (base()) + "commande.php?ref=" + reference + "&express=1");
        // Placed first, so the newest order heads the list, before the seeded ones.
        account.briefs.insert (0, o);
    }

    say ("brief " + utf8 (reference) + " from " + email + ": " + utf8 (Json::toString (body, true)));
    auto o = new juce::DynamicObject();
    o->setProperty ("reference", reference);
    json (res, o);
}

//==============================================================================
std::string StandInService::signIn (const std::string& email)
{
    const std::lock_guard<std::mutex> lock (mutex);
    const auto token = randomHex (24);
    sessions[token] = email;
    accountLocked (email);
    return token;
}

// Empty when no code was asked for, or when the last one has been used to sign in.
std::string StandInService::lastCode (const std::string& email) const
{
    const std::lock_guard<std::mutex> lock (mutex);
    const auto it = codes.find (email);
    return it == codes.end() ? std::string() : it->second;
}

// Gives a pack without payment or consent. The id isn't checked against the catalogue; library
// lists it only if a pack with that id exists.
void StandInService::grant (const std::string& email, const std::string& packId)
{
    const std::lock_guard<std::mutex> lock (mutex);
    accountLocked (email).owned.insert (packId);
}

// Never creates an account: an address not seen before owns nothing here, even the packs it would
// receive on first use.
bool StandInService::owns (const std::string& email, const std::string& packId) const
{
    const std::lock_guard<std::mutex> lock (mutex);
    const auto it = accounts.find (email);
    return it != accounts.end() && it->second.owned.count (packId) > 0;
}

// Every token stops working at once, while accounts, waiting codes and payments stay, so signing
// in again finds the same library.
void StandInService::expireSessions()
{
    const std::lock_guard<std::mutex> lock (mutex);
    sessions.clear();
}

void StandInService::addPack (demo::PackSpec pack)
{
    // Comes before the lock because drawCover takes the same mutex, and before the pack is listed
    // so that its cover is ready when clients first see it.
    drawCover (pack);
    const std::lock_guard<std::mutex> lock (mutex);
    // A pack with the same id is replaced in its place, which keeps the catalogue's order and what
    // accounts own.
    for (auto& p : catalogue)
        if (p.id == pack.id)
            return (void) (p = std::move (pack));
    catalogue.push_back (std::move (pack));
}

void StandInService::addExtraSound (const juce::File& file)
{
    demo::PackSpec pack;
    pack.id = "extra";
    pack.name = "Extra";
    pack.genre = "autre";
    pack.bpm = "120";
    pack.cover = demo::Cover::none;
    pack.hasExtract = false;

    demo::SoundSpec sound;
    sound.path = "Extra/" + file.getFileName().toStdString();
    sound.name = file.getFileNameWithoutExtension().toStdString();
    sound.category = "Loops";
    sound.source = file;
    pack.sounds.push_back (sound);

    // Adds the pack before giving it out, and before locking, as addPack takes the mutex itself.
    addPack (pack);
    const std::lock_guard<std::mutex> lock (mutex);
    // Two steps are needed: the set serves accounts filled later, and the loop serves those that
    // already exist.
    ownedByAll.insert (pack.id);
    for (auto& [email, account] : accounts)
        account.owned.insert (pack.id);
}

std::vector<demo::PackSpec> StandInService::packs() const
{
    // Returns a copy, so the caller can go through it without the mutex while packs are added.
    const std::lock_guard<std::mutex> lock (mutex);
    return catalogue;
}

juce::File StandInService::uploadedFile (const std::string& reference) const
{
    const std::lock_guard<std::mutex> lock (mutex);
    const auto it = uploaded.find (reference);
    return it == uploaded.end() ? juce::File() : it->second;
}

juce::var StandInService::briefsOf (const std::string& email) const
{
    const std::lock_guard<std::mutex> lock (mutex);
    const auto it = accounts.find (email);
    // An unknown account gives an empty array, so the JSON has a list in either case.
    return it == accounts.end() ? juce::var (juce::Array<juce::var>()) : juce::var (it->second.briefs);
}

// Replaces any fault already set for the route, including its remaining count. The name is the one
// handle receives: the r parameter for the API, or a fixed name such as "couverture" or "page".
void StandInService::setFault (const std::string& route, Fault fault)
{
    const std::lock_guard<std::mutex> lock (mutex);
    faults[route] = fault;
}

void StandInService::clearFaults()
{
    const std::lock_guard<std::mutex> lock (mutex);
    faults.clear();
}

std::vector<StandInService::Request> StandInService::requests() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return log;
}

void StandInService::clearRequests()
{
    const std::lock_guard<std::mutex> lock (mutex);
    log.clear();
}

// Counts distinct client ports in the log, as a kept connection uses one port for all its
// requests: five requests over one connection count as 1. It starts from zero again after
// clearRequests.
size_t StandInService::connections() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    std::set<int> ports;
    for (const auto& request : log)
        ports.insert (request.remotePort);
    return ports.size();
}

//==============================================================================
void StandInService::json (httplib::Response& res, const juce::var& value, int status)
{
    res.status = status;
    res.set_content (utf8 (Json::toString (value, true)), "application/json; charset=utf-8");
}

void StandInService::message (httplib::Response& res, int status, const std::string& text)
{
    auto o = new juce::DynamicObject();
    // The parameter named text hides the helper function of that name, hence the direct
    // conversion.
    o->setProperty ("message", juce::String::fromUTF8 (text.c_str()));
    json (res, o, status);
}

// Escapes the title but inserts the body as it is, so callers must escape whatever they put into
// it.
void StandInService::page (httplib::Response& res, const juce::String& title, const juce::String& bodyHtml, int status)
{
    juce::String doc;
    doc << "<!doctype html><html><head><meta charset=\"utf-8\"><title>" << html (title) << "</title>"
        << "<style>body{background:#0e111a;color:#eef1f5;font-family:sans-serif;max-width:640px;margin:60px auto}"
        << "button{background:#5d9dd6;color:#0e111a;border:0;padding:12px 28px;font-size:16px;border-radius:6px}</style>"
        << "</head><body><h1>" << html (title) << "</h1>" << bodyHtml << "</body></html>";
    res.status = status;
    res.set_content (utf8 (doc), "text/html; charset=utf-8");
}

// Returns two digits per byte, so 24 bytes make a token of 48 characters. It has its own lock for
// the shared device and never takes the service's mutex, so it can be called with that held or
// not.
std::string StandInService::randomHex (int bytes)
{
    static std::mutex m;
    static std::random_device device;
    const std::lock_guard<std::mutex> lock (m);
    std::string out;
    for (int i = 0; i < bytes; ++i)
    {
        char hex[3];
        // Padding to two digits keeps the length fixed: a byte of 10 gives "0a". The third
        // character of the buffer is for the terminator.
        std::snprintf (hex, sizeof (hex), "%02x", (unsigned) (device() & 0xff));
        out += hex;
    }
    return out;
}
