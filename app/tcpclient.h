// TCP1: the client that carries frames to the sign. Blocking calls on the window's thread, each
// bounded in time; failures arrive as ETCPError.
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace lumatick {

class ETCPError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The sign's address as typed: a host name or IPv4 address (port 23), or "host:port", or
// "[IPv6]:port", or "[IPv6]" / a bare IPv6 address (port 23). False when the text has no host or
// an unusable port.
struct TSignAddress {
    std::string Host;
    int Port = 23;
};
bool ParseSignAddress(std::string_view text, TSignAddress& address);

// One address a host name stands for, ready for connect().
struct TSocketAddress {
    sockaddr_storage Storage{};
    socklen_t Length = 0;
};

// Finds the addresses of a host name for a numeric service (port): 0, or a getaddrinfo error code
// (EAI_*). It blocks for as long as the name service takes, so the client runs it on a thread of
// its own and waits for it no longer than the connect deadline allows.
using TResolver = std::function<int(const std::string& host, const std::string& service,
                                    std::vector<TSocketAddress>& found)>;
// The system's resolver (getaddrinfo, any address family, stream sockets).
int SystemResolve(const std::string& host, const std::string& service,
                  std::vector<TSocketAddress>& found);

class TTCPClient {
public:
    using TClock = std::chrono::steady_clock;

    TTCPClient() = default;
    ~TTCPClient();
    TTCPClient(const TTCPClient&) = delete;
    TTCPClient& operator=(const TTCPClient&) = delete;

    std::string Host;
    int Port = 23;
    int ConnectTimeoutMs = 10000;
    int SendTimeoutMs = 10000;
    TResolver Resolver = SystemResolve;
    // The clock the connect deadline is measured with, and the longest single wait (in real
    // milliseconds) before the deadline is looked at again. The window keeps the steady clock;
    // tests hand in one that runs faster than real time, with short waits.
    std::function<TClock::time_point()> Now = TClock::now;
    int WaitSliceMs = 250;

    // Resolves Host and connects to Port, trying each address until one answers within the
    // timeout, which covers the whole connect: the name lookup, then every attempt. A dotted IPv4
    // address is read as decimal and needs no lookup.
    void Connect();
    // Writes all bytes or throws; never raises SIGPIPE; a peer that stops reading fails the write
    // after SendTimeoutMs.
    void Write(std::string_view bytes);
    // Half-closes, drains what the peer still sends for a short while, closes: the frames reach
    // the peer instead of being discarded by a reset. Throws when the close fails.
    void Disconnect();
    // Closes without ceremony; never throws.
    void Abort() noexcept;
    bool Connected() const { return FSocket >= 0; }

private:
    // The addresses of Host, or a failure once the deadline has passed.
    std::vector<TSocketAddress> Lookup(TClock::time_point deadline) const;
    int ConnectOne(const TSocketAddress& address, TClock::time_point deadline, int& err) const;
    int RemainingMs(TClock::time_point deadline) const;

    int FSocket = -1;
};

} // namespace lumatick
