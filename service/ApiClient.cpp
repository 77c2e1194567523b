#include "service/ApiClient.h"
#include "service/HttpRequest.h"
#include "platform/Compat.h"
#include "platform/CredentialStore.h"
#include "platform/Folders.h"

namespace
{
    constexpr const char* endpointVariable = "DIVOVA_TOVEL_API";
    constexpr juce::int64 logSizeLimit = 1000000;

    juce::PropertiesFile::Options settingsOptions()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = "library";
        options.filenameSuffix = ".settings";
        options.folderName = Folders::appFolderName;
        options.osxLibrarySubFolder = "Application Support";
        return options;
    }

    // "7 Mar 2025 9:05:03": day and hour without leading zero, English month.
    juce::String logTimeStamp (const juce::Time& t)
    {
        static const char* const months[] = { "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
        return juce::String (t.getDayOfMonth()) + " " + months[t.getMonth()] + " " + juce::String (t.getYear())
             + " " + juce::String (t.getHours()) + ":" + juce::String (t.getMinutes()).paddedLeft ('0', 2)
             + ":" + juce::String (t.getSeconds()).paddedLeft ('0', 2);
    }

    // Every line feed not already preceded by a carriage return becomes CR LF.
    juce::String withCrLf (const juce::String& text)
    {
        juce::String out;
        out.preallocateBytes (text.getNumBytesAsUTF8() + 16);
        juce::juce_wchar previous = 0;

        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        {
            const auto c = *p;

            if (c == '\n' && previous != '\r')
                out << "\r\n";
            else
                out += juce::String::charToString (c);

            previous = c;
        }

        return out;
    }
}

//==============================================================================
ApiClient::ApiClient()
    : pool (compat::poolThreads),
      alive (std::make_shared<bool> (true)),
      credentials (std::make_unique<CredentialStore>())
{
    openSettings();

    juce::String refused;
    url = chooseEndpoint (refused);

    restoreSession();

    auto line = "start, API = " + url + ", settings = " + settings->getFile().getFullPathName()
              + (token.isNotEmpty() ? " (session found)" : " (no session)");

    if (refused.isNotEmpty())
        line << ", refused endpoint " << refused << " (plain http is only allowed on this machine)";

    if (! credentials->isPersistent())
        line << ", credential store unavailable: the session is not kept after this run";

    log (line);
}

ApiClient::~ApiClient()
{
    *alive = false;
    pool.removeAllJobs (true, 10000);
}

void ApiClient::openSettings()
{
    const auto options = settingsOptions();
   #if JUCE_MAC
    settings = std::make_unique<juce::PropertiesFile> (options);
   #else
    settings = std::make_unique<juce::PropertiesFile> (Folders::sessionSettingsFile(), options);
   #endif
}

juce::String ApiClient::chooseEndpoint (juce::String& refused) const
{
    for (const auto& candidate : { juce::SystemStats::getEnvironmentVariable (endpointVariable, {}),
                                   settings->getValue ("api_url") })
    {
        if (candidate.isEmpty())
            continue;

        if (isAcceptableEndpoint (candidate))
            return candidate;

        refused = candidate;
        break;
    }

    return builtInEndpoint();
}

void ApiClient::restoreSession()
{
    email = settings->getValue ("email");
    token = credentials->load();

    const auto legacy = settings->getValue ("token");

    if (legacy.isNotEmpty())
    {
        if (token.isEmpty())
        {
            token = legacy;
            credentials->save (token);
        }

        settings->removeValue ("token");
        settings->saveIfNeeded();
    }
}

const char* ApiClient::builtInEndpoint() noexcept
{
    return "https://api.divova-tovel.example/api.php";
}

bool ApiClient::isAcceptableEndpoint (const juce::String& address)
{
    const auto scheme = HttpRequest::schemeOf (address);
    const auto host = HttpRequest::hostOf (address);

    if (scheme == "https")
        return host.isNotEmpty();

    return scheme == "http" && HttpRequest::isLoopbackHost (host);
}

//==============================================================================
void ApiClient::saveSession()
{
    credentials->save (token);
    settings->setValue ("email", email);
    settings->saveIfNeeded();
}

void ApiClient::signOut()
{
    if (token.isNotEmpty())
    {
        const juce::var empty (new juce::DynamicObject());
        call ("auth/deconnexion", {}, &empty, [] (bool, const juce::var&, const juce::String&) {});
    }

    token = {};
    saveSession();
}

void ApiClient::call (const juce::String& route, const juce::String& query, const juce::var* body, Callback callback)
{
    auto request = HttpRequest::json (url + "?r=" + route + query, token, body);

    pool.addJob ([request = std::move (request), route, callback = std::move (callback), flag = alive]() mutable
    {
        const auto response = request.fetchText();
        log (route + " -> " + juce::String (response.status));

        const auto json = juce::JSON::parse (response.text);
        const auto ok = response.status >= 200 && response.status <= 299;
        juce::String error;

        if (! ok)
        {
            error = json.getProperty ("message", {}).toString();

            if (error.isEmpty())
                error = response.status != 0 ? "Error " + juce::String (response.status)
                                             : juce::String (juce::CharPointer_UTF8 ("No connection to divova.tov\xc3\xa9l."));

            if (response.status == 401)
                error = "session:" + error;
        }

        juce::MessageManager::callAsync ([callback = std::move (callback), ok, json, error, flag]
        {
            if (*flag)
                callback (ok, json, error);
        });
    });
}

//==============================================================================
juce::File ApiClient::supportFolder (const juce::String& kind)
{
    return Folders::support (kind);
}

void ApiClient::log (const juce::String& text)
{
    static juce::CriticalSection logLock;
    const juce::ScopedLock sl (logLock);

    const auto folder = supportFolder ("Logs");
    const auto file = folder.getChildFile ("divova.tovel Library.log");

    if (file.existsAsFile() && file.getSize() > logSizeLimit)
        file.deleteFile();

    folder.createDirectory();
    juce::FileOutputStream out (file);

    if (out.openedOk())
        out << withCrLf (logTimeStamp (juce::Time::getCurrentTime()) + "  " + text + "\n");
}
