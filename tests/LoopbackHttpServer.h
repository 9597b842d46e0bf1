/*
 * Runs one thread that accepts connections and one more for each connection, which reads the
 * request headers, asks the responder and writes the answer. The destructor ends them all, so the
 * object must outlive every request a test still waits for. The responder runs on the connection
 * threads, possibly several at once, so any state it shares needs its own protection.
 */
#pragma once

#include <atomic>
#include <functional>
#include <juce_core/juce_core.h>
#include <list>
#include <thread>

// A small HTTP/1.1 server on 127.0.0.1 for the update checker's tests. Each request
// is answered by `respond` (path -> raw response); an empty response means: accept,
// read the request and never answer, until the server stops.
class LoopbackHttpServer
{
public:
    using Responder = std::function<std::string (const juce::String& path)>;

    explicit LoopbackHttpServer (Responder responderIn)
        : responder (std::move (responderIn))
    {
        // Port 0 lets the system pick a free port, which `address` reads back. Throwing here is
        // still harmless to the thread members, as none has been started.
        if (! listener.createListener (0, "127.0.0.1"))
            throw std::runtime_error ("cannot listen on 127.0.0.1");
        acceptor = std::thread ([this] { acceptLoop(); });
    }

    ~LoopbackHttpServer()
    {
        // The order matters. The flag and the signal come first so that no handler keeps waiting,
        // and closing the listener ends the blocking accept. The acceptor is joined before
        // `workers` is walked, because it appends to that list without a lock.
        stopping = true;
        stop.signal();
        listener.close();
        acceptor.join();
        for (auto& worker : workers)
            worker.join();
    }

    juce::String address (const juce::String& path) const
    {
        return "http://127.0.0.1:" + juce::String (listener.getBoundPort()) + path;
    }

    int requests() const { return requestCount.load(); }

    // `extraHeaders` goes in directly before the blank line, so each header in it must end with
    // "\r\n".
    static std::string response (int status, const std::string& body, const std::string& extraHeaders = {})
    {
        return "HTTP/1.1 " + std::to_string (status) + (status == 200 ? " OK" : " Other") + "\r\n"
               + "Content-Type: application/json\r\nContent-Length: " + std::to_string (body.size())
               + "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body;
    }

private:
    void acceptLoop()
    {
        while (! stopping)
        {
            std::unique_ptr<juce::StreamingSocket> client (listener.waitForNextConnection());
            if (client == nullptr || stopping)
                break;
            // The lambda owns the socket, so the connection closes when `serve` returns, on
            // whichever path.
            workers.emplace_back ([this, socket = std::shared_ptr<juce::StreamingSocket> (std::move (client))]
                                  { serve (*socket); });
        }
    }

    void serve (juce::StreamingSocket& socket)
    {
        std::string request;
        char buffer[1024];
        // Headers may arrive in pieces, so reading goes on until the blank line. Each piece may
        // take up to 2 s; a client that stalls or hangs up is dropped and not counted.
        while (request.find ("\r\n\r\n") == std::string::npos)
        {
            if (socket.waitUntilReady (true, 2000) != 1)
                return;
            const auto got = socket.read (buffer, (int)sizeof (buffer), false);
            if (got <= 0)
                return;
            request.append (buffer, (size_t)got);
        }
        // Counted before the answer is chosen, so requests left hanging count too.
        ++requestCount;

        const auto firstLine = juce::String (request).upToFirstOccurrenceOf ("\r\n", false, false);
        // "GET /latest HTTP/1.1" gives "/latest".
        const auto path = firstLine.fromFirstOccurrenceOf (" ", false, false).upToFirstOccurrenceOf (" ", false, false);
        const auto answer = responder (path);
        if (answer.empty())
        {
            stop.wait (-1); // hangs, as a dead server would
            return;
        }
        for (size_t sent = 0; sent < answer.size();)
        {
            // A write may take less than offered, so the loop advances by what was sent. At best
            // 40000 bytes go out as 16384, 16384 and 7232.
            const auto n = socket.write (answer.data() + sent, (int)std::min<size_t> (answer.size() - sent, 16384));
            if (n <= 0)
                return;
            sent += (size_t)n;
        }
    }

    Responder responder;
    juce::StreamingSocket listener;
    std::thread acceptor;
    std::list<std::thread> workers;
    std::atomic<bool> stopping { false };
    std::atomic<int> requestCount { 0 };
    // Manual reset: one signal releases every waiting handler, and any that starts to wait
    // afterwards.
    juce::WaitableEvent stop { true };
};
