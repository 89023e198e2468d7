// The sign emulator's server: listens on a TCP address, takes connections one after another,
// cuts each one into message frames and prints one line per frame. The window (when there is
// one) follows the same events through callbacks; the printed lines never depend on it.
#pragma once

#include "tools/signsim/framedecoder.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>

namespace signsim {

// What a run reports besides its lines. The callbacks run on the thread that runs the server.
struct TServerEvents {
    // One output line without its line feed; unset, lines go to stdout, flushed at once.
    std::function<void(const std::string& line)> OnLine;
    std::function<void(int number, const std::string& peer)> OnConnection;
    std::function<void(int number, const TFrame& frame)> OnFrame;
    std::function<void(int number, std::size_t bytes)> OnGarbage;
    std::function<void(int number, int messages)> OnClosed;
};

// HOST:PORT, [IPv6]:PORT or HOST (port 2323); false when the text is none of these.
bool SplitAddress(const std::string& text, std::string& host, std::string& port);

class TSignServer {
public:
    TSignServer() = default;
    ~TSignServer();
    TSignServer(const TSignServer&) = delete;
    TSignServer& operator=(const TSignServer&) = delete;

    // Binds and listens; says why on stderr and answers false when it cannot.
    bool Listen(const std::string& host, const std::string& port);
    // The bound address as HOST:PORT or [IPv6]:PORT (the port chosen when 0 was asked for).
    std::string Address() const;

    // Serves connections until stop turns true or maxConnections (when above 0) have ended.
    // stop is looked at four times a second, also while a peer keeps a connection open.
    void Run(const std::atomic<bool>& stop, long maxConnections, bool hex,
             const TServerEvents& events);

private:
    void Serve(int client, int number, bool hex, const std::atomic<bool>& stop,
               const TServerEvents& events);

    int FListener = -1;
};

} // namespace signsim
