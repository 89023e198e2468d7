// TCP1: the client that carries frames to the sign. Blocking calls on the window's thread, each
// bounded in time; failures arrive as ETCPError.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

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

class TTCPClient {
public:
    TTCPClient() = default;
    ~TTCPClient();
    TTCPClient(const TTCPClient&) = delete;
    TTCPClient& operator=(const TTCPClient&) = delete;

    std::string Host;
    int Port = 23;
    int ConnectTimeoutMs = 10000;
    int SendTimeoutMs = 10000;

    // Resolves Host and connects to Port, trying each address until one answers within the
    // timeout (which covers the whole connect). A dotted IPv4 address is read as decimal.
    void Connect();
    // Writes all bytes or throws; never raises SIGPIPE; a peer that stops reading fails the write
    // after SendTimeoutMs.
    void Write(std::string_view bytes);
    // Half-closes, drains what the peer still sends for a short while, closes: the frames reach
    // the peer instead of being discarded by a reset. Throws when the close fails.
    void Disconnect();
    // Closes without ceremony; never throws.
    void Abort() noexcept;
    bool Connected() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

} // namespace lumatick
