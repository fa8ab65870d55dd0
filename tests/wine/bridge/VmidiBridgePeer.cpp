// vmidi-bridge-peer [--burst PIECES] PORT_FILE MEMORY_FILE
// The built-in instrument as an external peer of winevmidi.drv: listens on 127.0.0.1 (a port
// the system picks, written to PORT_FILE), serves one connection in the bridge's lines, and at
// QUIT or the end of the connection writes the instrument's state to MEMORY_FILE. The
// instrument is set up from the same QVZ_VMIDI_* variables as the driver's own.
// --burst PIECES: every reply comes as a burst, all at the reply's own time: another device's
// SysEx, a Note On, then the reply cut into PIECES pieces at cut points that change from reply
// to reply.

#include "testing/peer/BridgeLines.h"
#include "tests/wine/winevmidi/DriverInstrument.h"
#include "tests/wine/winevmidi/DriverSettings.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kAcceptWaitMs = 120000;

bool SendAll(int fd, const std::string& text) {
    size_t sent = 0;
    while (sent < text.size()) {
        const ssize_t n = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        sent += static_cast<size_t>(n);
    }
    return true;
}

int Listen(uint16_t& port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, 1) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

// A fixed generator, so that every run cuts the same replies at the same bytes.
uint32_t NextCut(uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

// The reply as a burst (see the usage above); other actions as they are.
void AsBursts(std::vector<qvz::PeerAction>& actions, uint32_t pieces, uint32_t& cutState) {
    using qvz::PeerAction;
    static const std::vector<uint8_t> kForeign = {0xF0, 0x7E, 0x7F, 0x06, 0x02, 0x43, 0x00,
                                                  0x41, 0x12, 0x34, 0x00, 0x00, 0x01, 0xF7};
    static const std::vector<uint8_t> kNoteOn = {0x90, 0x3C, 0x7F};
    std::vector<PeerAction> out;
    for (PeerAction& action : actions) {
        if (action.kind != PeerAction::Kind::Reply || action.bytes.size() < 2) {
            out.push_back(std::move(action));
            continue;
        }
        out.emplace_back(PeerAction::Kind::Reply, action.delayMs, kForeign);
        out.emplace_back(PeerAction::Kind::Reply, action.delayMs, kNoteOn);
        const size_t size = action.bytes.size();
        const size_t count = std::min<size_t>(pieces, size);
        // Distinct cut points, sorted: count - 1 of the size - 1 places between two bytes.
        std::vector<bool> cut(size, false);
        for (size_t made = 1; made < count;) {
            const size_t at = 1 + NextCut(cutState) % (size - 1);
            if (!cut[at]) {
                cut[at] = true;
                ++made;
            }
        }
        size_t begin = 0;
        for (size_t i = 1; i <= size; ++i) {
            if (i == size || cut[i]) {
                out.emplace_back(
                    PeerAction::Kind::Reply, action.delayMs,
                    std::vector<uint8_t>(action.bytes.begin() + begin, action.bytes.begin() + i));
                begin = i;
            }
        }
    }
    actions = std::move(out);
}

} // namespace

int main(int argc, char** argv) {
    uint32_t burstPieces = 0;
    if (argc == 5 && std::strcmp(argv[1], "--burst") == 0) {
        const long pieces = std::strtol(argv[2], nullptr, 10);
        if (pieces < 1 || pieces > 64) {
            std::fprintf(stderr, "vmidi-bridge-peer: --burst takes 1 to 64 pieces\n");
            return 2;
        }
        burstPieces = static_cast<uint32_t>(pieces);
        argv += 2;
        argc -= 2;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: vmidi-bridge-peer [--burst PIECES] PORT_FILE MEMORY_FILE\n");
        return 2;
    }
    qvz::vmidi::DriverSettings settings;
    std::string error;
    const bool settingsOk = qvz::vmidi::ReadSettings(
        [](const char* name) -> std::optional<std::string> {
            const char* value = std::getenv(name);
            return value ? std::optional<std::string>(value) : std::nullopt;
        },
        settings, error);
    auto peer = settingsOk ? qvz::vmidi::MakeInstrumentPeer(settings, error) : nullptr;
    if (!peer) {
        std::fprintf(stderr, "vmidi-bridge-peer: %s\n", error.c_str());
        return 2;
    }
    uint16_t port = 0;
    const int server = Listen(port);
    if (server < 0) {
        std::perror("vmidi-bridge-peer: listen");
        return 1;
    }
    // Written whole, then renamed, so a reader never sees half a number.
    const std::string portFile = argv[1];
    std::ofstream(portFile + ".tmp") << port << "\n";
    std::rename((portFile + ".tmp").c_str(), portFile.c_str());

    pollfd waiting{server, POLLIN, 0};
    if (poll(&waiting, 1, kAcceptWaitMs) != 1) {
        std::fprintf(stderr, "vmidi-bridge-peer: no driver connected\n");
        return 1;
    }
    const int fd = accept(server, nullptr, nullptr);
    close(server);
    qvz::LineReader reader;
    std::string line;
    uint64_t timeMs = 0;
    std::vector<uint8_t> bytes;
    uint32_t cutState = 1;
    int status = 0;
    for (bool open = fd >= 0; open;) {
        while (open && reader.Next(line)) {
            if (qvz::IsQuitLine(line)) {
                open = false;
                break;
            }
            if (!qvz::ParseSendLine(line, timeMs, bytes)) {
                std::fprintf(stderr, "vmidi-bridge-peer: bad line\n");
                status = 1;
                open = false;
                break;
            }
            std::vector<qvz::PeerAction> actions;
            peer->OnMessage(bytes.data(), bytes.size(), timeMs, actions);
            if (burstPieces > 0) {
                AsBursts(actions, burstPieces, cutState);
            }
            std::string answer;
            for (const auto& action : actions) {
                // Short messages and device-change notices have no line: they stay here.
                if (const std::string text = qvz::FormatActionLine(action); !text.empty()) {
                    answer += text + "\n";
                }
            }
            open = SendAll(fd, answer + "DONE\n");
        }
        if (!open) {
            break;
        }
        char chunk[8192];
        const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0 || reader.Bad()) {
            break;
        }
        reader.Feed(chunk, static_cast<size_t>(n));
    }
    if (fd >= 0) {
        close(fd);
    }
    std::ofstream(argv[2]) << peer->StateText();
    return status;
}
