/*
 * Runs a small CONNECT proxy on threads of its own, so a test can route a client through it and
 * then ask which targets were requested. The constructor opens the listener and starts the
 * acceptor thread, which gives each connection a relay thread running serve(). Those threads share
 * the stop flag and the mutex-guarded target list. Each wait on a socket is a poll of at most 50
 * ms, so that the destructor can set the flag and join them all.
 */
#pragma once

#include <juce_core/juce_core.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support
{
    // A listening socket on 127.0.0.1 at a free port, with the given queue length; its address
    // (with the port) in `address`.
    inline int listenOnLoopback (int backlog, sockaddr_in& address)
    {
        const auto listener = ::socket (AF_INET, SOCK_STREAM, 0);
        // The zeroed address leaves port 0, which makes bind choose a free port; getsockname then
        // fills in the one chosen.
        address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        socklen_t length = sizeof (address);
        ::bind (listener, reinterpret_cast<sockaddr*> (&address), sizeof (address));
        ::listen (listener, backlog);
        ::getsockname (listener, reinterpret_cast<sockaddr*> (&address), &length);
        return listener;
    }

    // A tunnelling HTTP proxy on 127.0.0.1 and an ephemeral port, as a corporate network has:
    // it answers each CONNECT with `reply` and, when that is a 200, relays bytes both ways between
    // the client and the host:port it asked for. Every CONNECT target is recorded.
    class ConnectProxy
    {
    public:
        explicit ConnectProxy (std::string replyLine = "HTTP/1.1 200 Connection established")
            : reply (std::move (replyLine))
        {
            sockaddr_in address {};
            // Listening starts before the thread does, so the port is known once the constructor
            // returns and early clients wait in the queue.
            listener = listenOnLoopback (8, address);
            port = ntohs (address.sin_port);
            acceptor = std::thread ([this] { acceptLoop(); });
        }

        ~ConnectProxy()
        {
            // The order matters: once the acceptor is joined, no relay can be added while the
            // vector is walked, and the listener is closed only when nobody polls it.
            stopping = true;
            acceptor.join();
            for (auto& t : relays)
                t.join();
            ::close (listener);
        }

        juce::String address() const { return "http://127.0.0.1:" + juce::String (port); }

        std::vector<std::string> targets()
        {
            const std::lock_guard<std::mutex> lock (mutex);
            return connects;
        }

        int port = 0;

    private:
        // Waits for `fd` to be readable for up to 50 ms; false when the proxy is stopping.
        bool readable (int fd, bool& ready)
        {
            pollfd p { fd, POLLIN, 0 };
            // A timeout leaves `ready` false while the return value stays true, so callers loop
            // and poll again.
            ready = ::poll (&p, 1, 50) > 0;
            return ! stopping;
        }

        void acceptLoop()
        {
            bool ready = false;
            while (readable (listener, ready))
            {
                if (! ready)
                    continue;

                const auto client = ::accept (listener, nullptr, nullptr);
                // The thread closes the client socket itself, so serve() may return at any point.
                if (client >= 0)
                    relays.emplace_back ([this, client] { serve (client); ::close (client); });
            }
        }

        void serve (int client)
        {
            std::string head;
            char block[16384];
            bool ready = false;

            // The request head may arrive in several pieces; it ends at the first blank line.
            while (head.find ("\r\n\r\n") == std::string::npos)
            {
                if (! readable (client, ready))
                    return;
                if (! ready)
                    continue;
                const auto n = ::recv (client, block, sizeof (block), 0);
                if (n <= 0)
                    return;
                head.append (block, (size_t) n);
            }

            // "CONNECT 127.0.0.1:port HTTP/1.1"
            const auto target = head.substr (0, head.find ("\r\n"));
            if (target.rfind ("CONNECT ", 0) != 0)
                return;
            const auto hostPort = target.substr (8, target.find (' ', 8) - 8);
            {
                // Recorded before the answer goes out, so a client that has its reply finds the
                // target listed, even when refused.
                const std::lock_guard<std::mutex> lock (mutex);
                connects.push_back (hostPort);
            }

            // `reply` is a bare status line; this ends it and adds the blank line that closes the
            // head.
            const auto answer = reply + "\r\n\r\n";
            ::send (client, answer.data(), answer.size(), MSG_NOSIGNAL);
            if (reply.find (" 200 ") == std::string::npos)
                return;

            // The host has to be a numeric IPv4 address, as no name is looked up here.
            const auto colon = hostPort.rfind (':');
            sockaddr_in address {};
            address.sin_family = AF_INET;
            address.sin_port = htons ((uint16_t) std::stoi (hostPort.substr (colon + 1)));
            ::inet_pton (AF_INET, hostPort.substr (0, colon).c_str(), &address.sin_addr);
            const auto upstream = ::socket (AF_INET, SOCK_STREAM, 0);

            if (::connect (upstream, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0)
            {
                for (;;)
                {
                    pollfd p[2] { { client, POLLIN, 0 }, { upstream, POLLIN, 0 } };
                    if (stopping || ::poll (p, 2, 50) < 0)
                        break;

                    bool closed = false;
                    for (int i = 0; i < 2 && ! closed; ++i)
                    {
                        if (p[i].revents == 0)
                            continue;
                        // A hang-up also sets revents; recv then returns 0 or an error, which ends
                        // the tunnel.
                        const auto n = ::recv (p[i].fd, block, sizeof (block), 0);
                        // Index 1 - i is the opposite side: bytes from the client (0) go upstream
                        // (1) and the reverse. A partial send counts as closed.
                        closed = n <= 0 || ::send (p[1 - i].fd, block, (size_t) n, MSG_NOSIGNAL) != n;
                    }
                    if (closed)
                        break;
                }
            }

            ::close (upstream);
        }

        const std::string reply;
        int listener = -1;
        // Atomic because the destructor's thread sets it while the acceptor and relays read it.
        std::atomic<bool> stopping { false };
        std::thread acceptor;
        std::vector<std::thread> relays;   // touched by the acceptor only, until it is joined
        std::mutex mutex;
        std::vector<std::string> connects;
    };
}
