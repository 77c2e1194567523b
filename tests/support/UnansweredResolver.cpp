// Loaded with LD_PRELOAD: name look-ups of hosts under ".unanswered.test" wait 30 s and fail, as
// they do behind a DNS server that never replies. Every other name is looked up as usual.
#include <dlfcn.h>
#include <netdb.h>
#include <unistd.h>

#include <cstring>

extern "C" int getaddrinfo (const char* node, const char* service, const addrinfo* hints, addrinfo** result)
{
    static const char suffix[] = ".unanswered.test";
    const auto length = node != nullptr ? std::strlen (node) : 0;

    if (length >= sizeof (suffix) - 1 && std::strcmp (node + length - (sizeof (suffix) - 1), suffix) == 0)
    {
        ::sleep (30);
        return EAI_AGAIN;
    }

    using Lookup = int (*) (const char*, const char*, const addrinfo*, addrinfo**);
    static const auto next = reinterpret_cast<Lookup> (::dlsym (RTLD_NEXT, "getaddrinfo"));
    return next (node, service, hints, result);
}
