/*
 * Carries driver messages to a peer process over a loopback TCP connection and collects the
 * actions it answers with. Connecting yields an object that owns the socket and one Winsock
 * reference. Each message is then a blocking exchange: send it, then read lines until one ends the
 * answer or the connection fails.
 */
#include "tests/wine/winevmidi/BridgePeer.h"

#include "testing/peer/BridgeLines.h"
#include "tests/wine/winevmidi/WinInclude.h"

namespace qvz::vmidi {

namespace {

// Applies to each recv, so a peer that keeps sending can take longer in total.
constexpr DWORD kAnswerTimeoutMs = 10000;
constexpr size_t kMaxReplyBytes = 131072;
constexpr BridgeLimits kLimits{60000, kMaxReplyBytes};

class BridgePeer : public IPeer {
public:
    // A reply needs two hex digits per byte; the other 64 bytes leave room for the word, delay and
    // blanks: 2 * 131072 + 64 = 262208.
    explicit BridgePeer(SOCKET s) : m_socket(s), m_reader(2 * kMaxReplyBytes + 64) {}
    // The farewell may fail if the peer has gone, and its result is ignored. The socket must close
    // before WSACleanup, which balances the WSAStartup made while connecting.
    ~BridgePeer() override {
        SendAll("QUIT\n");
        closesocket(m_socket);
        WSACleanup();
    }

    bool OnMessage(const uint8_t* bytes, size_t length, uint64_t nowMs,
                   std::vector<PeerAction>& actions) override {
        if (!SendAll(FormatSendLine(nowMs, bytes, length) + "\n")) {
            return false;
        }
        std::string line;
        for (;;) {
            // Lines already buffered are used up before recv, which could otherwise wait for a
            // DONE that has already arrived.
            while (m_reader.Next(line)) {
                const BridgeLine read = ParseBridgeLine(line, kLimits, actions);
                if (read != BridgeLine::Action) {
                    return read == BridgeLine::Done;
                }
            }
            char chunk[8192];
            const int n = recv(m_socket, chunk, sizeof chunk, 0);
            if (n <= 0 || m_reader.Bad()) {
                return false; // closed, timed out, or a line beyond any reply
            }
            m_reader.Feed(chunk, static_cast<size_t>(n));
        }
    }

private:
    // send may take just part of the text, so the loop continues from the first unsent byte.
    bool SendAll(const std::string& text) {
        size_t sent = 0;
        while (sent < text.size()) {
            const int n =
                send(m_socket, text.data() + sent, static_cast<int>(text.size() - sent), 0);
            if (n <= 0) {
                return false;
            }
            sent += static_cast<size_t>(n);
        }
        return true;
    }

    SOCKET m_socket;
    LineReader m_reader;
};

} // namespace

// On failure it returns null with `error` set, after undoing the steps already done; on success
// the returned peer takes over the cleanup.
std::unique_ptr<IPeer> ConnectBridgePeer(uint16_t port, std::string& error) {
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) {
        error = "no sockets";
        return nullptr;
    }
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) {
        WSACleanup();
        error = "no socket";
        return nullptr;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        closesocket(s);
        WSACleanup();
        error = "no peer at 127.0.0.1:" + std::to_string(port);
        return nullptr;
    }
    const DWORD timeout = kAnswerTimeoutMs;
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
    // Small lines are each followed by a wait for the answer, so they should leave at once and not
    // be held back for merging.
    const BOOL noDelay = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay),
               sizeof noDelay);
    return std::make_unique<BridgePeer>(s);
}

} // namespace qvz::vmidi
