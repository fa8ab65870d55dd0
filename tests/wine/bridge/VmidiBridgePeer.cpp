// vmidi-bridge-peer PORT_FILE MEMORY_FILE
// The built-in instrument as an external peer of winevmidi.drv: listens on 127.0.0.1 (a port
// the system picks, written to PORT_FILE), serves one connection in the bridge's lines, and at
// QUIT or the end of the connection writes the instrument's state to MEMORY_FILE. The
// instrument is set up from the same QVZ_VMIDI_* variables as the driver's own.

#include "testing/peer/BridgeLines.h"
#include "tests/wine/winevmidi/DriverInstrument.h"
#include "tests/wine/winevmidi/DriverSettings.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

constexpr int kAcceptWaitMs = 120000;
constexpr size_t kMaxLineBytes = 1 << 20;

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

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: vmidi-bridge-peer PORT_FILE MEMORY_FILE\n");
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
    qvz::LineReader reader(kMaxLineBytes);
    std::string line;
    uint64_t timeMs = 0;
    std::vector<uint8_t> bytes;
    int status = 0;
    for (bool open = fd >= 0; open;) {
        while (open && reader.Next(line)) {
            if (line == "QUIT" || line == "QUIT\r") {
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
