// A small instrument in another process for the harness's peer tests, speaking the line
// protocol on standard input and output.
//
//   qvz_fake_peer model NAME [LOG]  answers each Model request with the model name, split over
//                                    two replies (5 and 7 ms after the SEND); the first time
//                                    it also unplugs at 50 ms and replugs at 80 ms
//   qvz_fake_peer garbage [LOG]      answers the first SEND with a line of no meaning
//   qvz_fake_peer exit [LOG]         exits at the first SEND
//   qvz_fake_peer endless [LOG]      answers the first SEND with REPLY lines and never DONE
//   qvz_fake_peer longline [LOG]     answers the first SEND with one line that never ends
//   qvz_fake_peer silent [LOG]       reads every line and answers none
//   qvz_fake_peer deaf NAME [LOG]    as model, but stays after QUIT and the end of its input,
//                                    deaf to SIGTERM and SIGHUP
//   qvz_fake_peer linger             stays for ten minutes, deaf to SIGTERM and SIGHUP: a
//                                    child a peer leaves behind
//   qvz_fake_peer escape PIDS        as model NV10, after starting two that leave its process
//                                    group (one by setsid, its child by setpgid) and linger,
//                                    holding standard error; every pid goes into PIDS
//   qvz_fake_peer escape-silent PIDS the same, then silent
//
// LOG, when given, receives every line the harness wrote.

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <unistd.h>

namespace {

void StayDeafFor(int seconds);

constexpr const char* kModelRequest = "F07D5003000002F7";
constexpr const char* kModelReplyHead = "F07D5003000042";

std::string Hex(const std::string& text) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    for (unsigned char c : text) {
        hex.push_back(kDigits[c >> 4]);
        hex.push_back(kDigits[c & 0x0F]);
    }
    return hex;
}

void WritePid(const char* path) {
    std::ofstream(path, std::ios::app) << ::getpid() << '\n';
}

// Two processes that leave the peer's process group, as a daemonising child would.
void StartEscapees(const char* pids) {
    WritePid(pids);
    if (::fork() == 0) {
        ::setsid();
        if (::fork() == 0) {
            ::setpgid(0, 0);
            WritePid(pids);
            StayDeafFor(600);
            ::_exit(0);
        }
        WritePid(pids);
        StayDeafFor(600);
        ::_exit(0);
    }
}

void StayDeafFor(int seconds) {
    std::signal(SIGTERM, SIG_IGN);
    std::signal(SIGHUP, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    for (int i = 0; i < seconds * 10; ++i) {
        std::fflush(nullptr);
        ::usleep(100000);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: qvz_fake_peer model NAME [LOG] | deaf NAME [LOG] | garbage [LOG] | "
                     "exit [LOG] | endless [LOG] | longline [LOG] | silent [LOG] | linger\n";
        return 2;
    }
    std::string mode = argv[1];
    if (mode == "escape" || mode == "escape-silent") {
        if (argc < 3) {
            return 2;
        }
        StartEscapees(argv[2]);
        mode = mode == "escape" ? "model" : "silent";
        argv[2] = const_cast<char*>("NV10");
        argc = 3;
    }
    if (mode == "linger") {
        StayDeafFor(600);
        return 0;
    }
    const bool named = mode == "model" || mode == "deaf";
    const int logArg = named ? 3 : 2;
    if (named && argc < 3) {
        return 2;
    }
    if (mode == "deaf") {
        std::signal(SIGTERM, SIG_IGN);
        std::signal(SIGHUP, SIG_IGN);
    }
    std::ofstream log;
    if (argc > logArg) {
        log.open(argv[logArg]);
    }
    bool first = true;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (log.is_open()) {
            log << line << '\n' << std::flush;
        }
        if (line == "QUIT") {
            if (mode == "deaf") {
                continue;
            }
            return 0;
        }
        if (mode == "exit") {
            return 0;
        }
        if (mode == "garbage") {
            std::cout << "HELLO THERE" << std::endl;
            continue;
        }
        if (mode == "silent") {
            continue;
        }
        if (mode == "endless" || mode == "longline") {
            const std::string piece = mode == "endless" ? "REPLY 0 F07D5003000042F7\n" : "F7F7";
            while (std::cout << piece) {
            }
            return 0;
        }
        const bool modelRequest =
            line.size() > 5 &&
            line.rfind(kModelRequest) == line.size() - std::string(kModelRequest).size();
        if (modelRequest) {
            std::cout << "REPLY 5 " << kModelReplyHead << '\n';
            std::cout << "REPLY 7 " << Hex(argv[2]) << "F7\n";
            if (first) {
                std::cout << "UNPLUG 50\nREPLUG 80\n";
                first = false;
            }
        }
        std::cout << "DONE" << std::endl;
    }
    if (mode == "deaf") {
        StayDeafFor(600);
    }
    return 0;
}
