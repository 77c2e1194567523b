#pragma once

#include <httplib.h>
#include <juce_core/juce_core.h>

#include <mutex>
#include <thread>
#include <vector>

namespace testing_support
{
    // A real HTTP server on 127.0.0.1 and an ephemeral port, for tests that need a peer.
    // Handlers are registered on `server` before start(); every request is recorded.
    class LocalServer
    {
    public:
        struct Recorded
        {
            std::string method, path, query, body;
            httplib::Headers headers;
            int remotePort = 0;   // one per connection
        };

        LocalServer() = default;

        // Registers a handler for GET or POST that records each request before answering it.
        void on (const std::string& method, const std::string& pattern, httplib::Server::Handler handler)
        {
            auto recording = [this, handler = std::move (handler)] (const httplib::Request& req, httplib::Response& res)
            {
                record (req);
                handler (req, res);
            };

            if (method == "GET")
                server.Get (pattern, recording);
            else
                server.Post (pattern, recording);
        }

        ~LocalServer() { stop(); }

        void start()
        {
            // Clients keep their connections; the server's workers wait on idle ones, and stop()
            // waits for the workers: an idle connection is closed after a second.
            server.set_keep_alive_timeout (1);
            port = server.bind_to_any_port ("127.0.0.1");
            thread = std::thread ([this] { server.listen_after_bind(); });
            while (! server.is_running())
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        void stop()
        {
            server.stop();
            if (thread.joinable())
                thread.join();
        }

        juce::String base() const { return "http://127.0.0.1:" + juce::String (port); }

        std::vector<Recorded> recorded()
        {
            const std::lock_guard<std::mutex> lock (mutex);
            return requests;
        }

        httplib::Server server;
        int port = 0;

    private:
        void record (const httplib::Request& req)
        {
            const std::lock_guard<std::mutex> lock (mutex);
            std::string query;
            for (const auto& [k, v] : req.params)
                query += (query.empty() ? "" : "&") + k + "=" + v;
            requests.push_back ({ req.method, req.path, query, req.body, req.headers, req.remote_port });
        }

        std::thread thread;
        std::mutex mutex;
        std::vector<Recorded> requests;
    };
}
