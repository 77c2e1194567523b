#pragma once

#include "DemoCatalogue.h"

#include <httplib.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

// A local stand-in for the divova.tovél service: the JSON API on one endpoint (route in "?r="),
// sound and extract downloads, covers, the chunked upload, the version file and the web pages,
// with demo data. It listens on 127.0.0.1 only. Tests drive it in-process and script faults.
class StandInService
{
public:
    struct Options
    {
        // Accepted for every e-mail in addition to the codes it hands out (for scripts).
        std::string fixedCode;
        // Where extracts and uploads are kept; a fresh temporary folder when empty.
        juce::File dataFolder;
        // What plugin/version.txt announces.
        std::string latestVersion = "0.7.0";
        // Console lines (sign-in codes, payments, briefs). Standard output when not set.
        std::function<void (const std::string&)> console;
    };

    // A scripted misbehaviour for one route: the API route name ("catalogue", "son",
    // "brief/fichier"...) or "extrait", "couverture", "version", "page".
    struct Fault
    {
        int status = 0;              // answer this status instead (0: answer normally)
        std::string message;         // with {"message": ...} when not empty
        bool html = false;           // an HTML body instead of JSON
        std::string before;          // text sent before the usual answer (a PHP warning)
        int delayMs = 0;             // wait before answering
        bool truncate = false;       // announce the full length, send half, close
        bool drop = false;           // send the status line and headers, then close
        int stallMs = 0;             // send half the answer, wait this long, then the rest
        bool expireSession = false;  // 401 as for a revoked token
        int times = -1;              // how many requests it applies to (-1: all)
    };

    struct Request
    {
        std::string method, route, path;
        std::multimap<std::string, std::string> params;
        httplib::Headers headers;
        size_t bodySize = 0;
        int remotePort = 0;   // one per connection the request came on
    };

    StandInService();
    explicit StandInService (Options options);
    ~StandInService();

    // Listens on 127.0.0.1 at the port (0: any free one) in the background; returns the port,
    // or -1 when it could not bind.
    int start (int port = 0);
    void stop();

    // http://127.0.0.1:port/ and the API endpoint under it.
    std::string base() const;
    std::string endpoint() const;
    int listeningPort() const { return port; }

    void setFault (const std::string& route, Fault fault);
    void clearFaults();

    std::vector<Request> requests() const;
    void clearRequests();

    // How many connections carried the requests recorded since the start or clearRequests().
    // Also answered as text at /standin/connections, for clients in another process.
    size_t connections() const;

    // Test helpers: an account signed in directly, packs granted, sessions revoked.
    std::string signIn (const std::string& email);
    std::string lastCode (const std::string& email) const;
    void grant (const std::string& email, const std::string& packId);
    void expireSessions();
    bool owns (const std::string& email, const std::string& packId) const;

    // Adds or replaces a pack.
    void addPack (demo::PackSpec pack);

    // A pack "extra" whose one sound is that file, owned by every account.
    void addExtraSound (const juce::File& file);
    std::vector<demo::PackSpec> packs() const;

    // The assembled upload behind a reference; an invalid File when unknown.
    juce::File uploadedFile (const std::string& reference) const;
    juce::var briefsOf (const std::string& email) const;

private:
    struct Account
    {
        std::set<std::string> owned;
        juce::Array<juce::var> briefs;
        std::set<std::string> uploads;
        bool seeded = false;
    };

    struct Upload
    {
        std::string email, name;
        int total = 0;
        std::set<int> parts;
    };

    struct Payment
    {
        std::string email, packId;
        bool paid = false;
    };

    Options options;
    httplib::Server server;
    std::thread thread;
    std::atomic<bool> stopping { false };
    int port = 0;
    std::unique_ptr<juce::TemporaryFile> scratch;
    juce::File data;

    mutable std::mutex mutex;

    // Covers are drawn with JUCE's text rendering, whose glyph caches the app in the same process
    // shares without locks: they are all drawn before serving, or when a pack is added, on the
    // thread that starts the service, never on the server's threads.
    std::map<std::string, std::shared_ptr<const juce::MemoryBlock>> coverBytes;
    void drawCover (const demo::PackSpec& pack);
    std::vector<demo::PackSpec> catalogue;
    std::map<std::string, Account> accounts;          // by e-mail
    std::map<std::string, std::string> sessions;      // token -> e-mail
    std::map<std::string, std::string> codes;         // e-mail -> code handed out
    std::map<std::string, Payment> payments;          // payment id -> payment
    std::map<std::string, Upload> uploads;            // upload id -> parts received
    std::map<std::string, juce::File> uploaded;       // reference -> assembled file
    std::map<std::string, Fault> faults;
    std::set<std::string> ownedByAll;
    std::vector<Request> log;
    int nextReference = 1005;

    using Handler = std::function<void (const httplib::Request&, httplib::Response&)>;

    void routes();
    void handle (const std::string& route, const httplib::Request& req, httplib::Response& res, const Handler& handler);
    bool takeFault (const std::string& route, Fault& fault);
    void applyFault (const Fault& fault, const httplib::Request& req, httplib::Response& res, const Handler& handler);
    void api (const httplib::Request& req, httplib::Response& res);

    // Routes of the API.
    void askCode (const juce::var& body, httplib::Response& res);
    void verify (const juce::var& body, httplib::Response& res);
    void signOut (const httplib::Request& req, httplib::Response& res);
    void catalogueRoute (const httplib::Request& req, httplib::Response& res);
    void library (const std::string& email, httplib::Response& res);
    void packSounds (const std::string& email, const httplib::Request& req, httplib::Response& res);
    void claim (const std::string& email, const juce::var& body, httplib::Response& res);
    void buy (const std::string& email, const juce::var& body, httplib::Response& res);
    void sound (const std::string& email, const httplib::Request& req, httplib::Response& res);
    void uploadPart (const std::string& email, const httplib::Request& req, httplib::Response& res);
    void brief (const std::string& email, const juce::var& body, httplib::Response& res);

    // Web pages and files.
    void paymentPage (const httplib::Request& req, httplib::Response& res);
    void confirmPayment (const httplib::Request& req, httplib::Response& res);
    void cover (const httplib::Request& req, httplib::Response& res);
    void extract (const httplib::Request& req, httplib::Response& res);

    // Helpers; those named ...Locked expect the mutex held.
    std::string sessionOf (const httplib::Request& req) const;
    Account& accountLocked (const std::string& email);
    const demo::PackSpec* findPackLocked (const std::string& id) const;
    // The pack of the request's "id" when the user owns it; otherwise answers 404 or 403.
    const demo::PackSpec* ownedPackLocked (const std::string& email, const httplib::Request& req, httplib::Response& res);
    juce::var storePackJson (const demo::PackSpec& pack, const std::string& email) const;
    static juce::var soundJson (const demo::SoundSpec& sound);
    static juce::var soundsJson (const demo::PackSpec& pack, bool withPreview);
    void say (const std::string& line) const;

    static void json (httplib::Response& res, const juce::var& value, int status = 200);
    static void message (httplib::Response& res, int status, const std::string& text);
    static void page (httplib::Response& res, const juce::String& title, const juce::String& bodyHtml, int status = 200);
    static std::string randomHex (int bytes);
};
