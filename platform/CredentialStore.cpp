#include "platform/CredentialStore.h"
#include "platform/Folders.h"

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

        const auto bytes = (CFDataRef) data;
        out = juce::String::fromUTF8 ((const char*) CFDataGetBytePtr (bytes), (int) CFDataGetLength (bytes));
        CFRelease (data);
        return true;
    }

    bool store (const juce::String& token)
    {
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
        return status == errSecSuccess || status == errSecItemNotFound;
    }

private:
    static CFStringRef cf (const juce::String& s)
    {
        return CFStringCreateWithCString (nullptr, s.toRawUTF8(), kCFStringEncodingUTF8);
    }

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
        auto* secret = secret_password_lookup_sync (&schema, nullptr, &error,
                                                    "user", user.toRawUTF8(),
                                                    "home", home.toRawUTF8(),
                                                    nullptr);
        if (error != nullptr)
        {
            g_error_free (error);
            return false;
        }

        out = secret != nullptr ? juce::String::fromUTF8 (secret) : juce::String();

        if (secret != nullptr)
            secret_password_free (secret);

        return true;
    }

    bool store (const juce::String& token)
    {
        GError* error = nullptr;
        const auto ok = secret_password_store_sync (&schema, SECRET_COLLECTION_DEFAULT,
                                                    "divova.tovel session", token.toRawUTF8(),
                                                    nullptr, &error,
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
        secret_password_clear_sync (&schema, nullptr, &error,
                                    "user", user.toRawUTF8(),
                                    "home", home.toRawUTF8(),
                                    nullptr);
        if (error != nullptr)
        {
            g_error_free (error);
            return false;
        }

        return true;
    }

private:
    const juce::String user { juce::SystemStats::getLogonName() };
    const juce::String home { juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName() };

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

CredentialStore::CredentialStore() : system (std::make_unique<System>()) {}
CredentialStore::~CredentialStore() = default;

juce::String CredentialStore::load()
{
    juce::String token;
    persistent = system->lookup (token);
    return persistent ? token : memoryOnly;
}

void CredentialStore::save (const juce::String& token)
{
    persistent = token.isEmpty() ? system->clear() : system->store (token);
    memoryOnly = persistent ? juce::String() : token;
}
