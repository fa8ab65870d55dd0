// A small instrument in another process for the harness's peer tests, speaking the line
// protocol on standard input and output.
//
//   qvz_fake_peer model NAME [LOG]  answers each Model request with the model name, split over
//                                    two replies (5 and 7 ms after the SEND); the first time
//                                    it also unplugs at 50 ms and replugs at 80 ms
//   qvz_fake_peer garbage [LOG]      answers the first SEND with a line of no meaning
//   qvz_fake_peer exit [LOG]         exits at the first SEND
//
// LOG, when given, receives every line the harness wrote.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

namespace {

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

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: qvz_fake_peer model NAME [LOG] | garbage [LOG] | exit [LOG]\n";
        return 2;
    }
    const std::string mode = argv[1];
    const int logArg = mode == "model" ? 3 : 2;
    if (mode == "model" && argc < 3) {
        return 2;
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
            return 0;
        }
        if (mode == "exit") {
            return 0;
        }
        if (mode == "garbage") {
            std::cout << "HELLO THERE" << std::endl;
            continue;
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
    return 0;
}
