// The terminal host's reading of keys: what is typed or piped to the program, read through a
// pipe in pieces the input chooses, taken line by line as the prompts take their answers,
// dropped as a new box drops what was typed before it, and ended. Checked against the rules
// read plainly: a line ends at LF (one CR before it dropped), holds at most kMaxLineBytes of
// what was typed (the rest of it is dropped), the end of input gives what is left; nothing is
// lost, doubled or invented; and only "c" or "C" (blanks around it aside) cancels a box.
//
// The input is a list of steps, each an op byte and its bytes:
//   low 2 bits: 0 type `next byte + 1` bytes, repeated 16 times when bit 2 is set; 1 take a
//     line; 2 drop what was typed (bit 2: as a terminal's end of input does, which ends only
//     the line it answered); 3 end the input
#include "fuzz/FuzzSeeds.h"
#include "host/Host.h"
#include "host/WindowIds.h"
#include "host/terminal/PromptInput.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

// Names the rule that broke, so that a finding says which.
void CheckAt(bool ok, int line) {
    if (!ok) {
        std::fprintf(stderr, "fuzz_prompt_input: check at line %d failed\n", line);
        std::abort();
    }
}
#define Check(ok) CheckAt((ok), __LINE__)

constexpr size_t kMax = qvz::LineInput::kMaxLineBytes;

// What has been read since the last drop, as the rules make lines of it.
class Expected {
public:
    void Read(std::string_view bytes) { m_stream += bytes; }
    void End() { m_ended = true; }
    void Drop(bool reopen) {
        m_stream.clear();
        m_taken = 0;
        m_restTaken = false;
        m_ended = m_ended && !reopen;
    }

    std::optional<std::string> Take() {
        size_t start = 0;
        for (size_t k = 0;; ++k) {
            const size_t end = m_stream.find('\n', start);
            if (end == std::string::npos) {
                break;
            }
            if (k == m_taken) {
                ++m_taken;
                std::string line = m_stream.substr(start, std::min(end - start, kMax));
                if (!line.empty() && line.back() == '\r') {
                    line.pop_back();
                }
                return line;
            }
            start = end + 1;
        }
        std::string rest = m_stream.substr(start, std::min(m_stream.size() - start, kMax));
        if (!m_ended || rest.empty() || m_restTaken) {
            return std::nullopt;
        }
        m_restTaken = true;
        return rest;
    }

    bool Ended() const { return m_ended; }

private:
    std::string m_stream;
    size_t m_taken = 0; // whole lines taken
    bool m_restTaken = false;
    bool m_ended = false;
};

std::string_view Trimmed(std::string_view line) {
    const size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    return line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
}

// Both ends of a pipe that never blocks, so that a write the pipe cannot take at once is
// typed in pieces, each read as it comes; a pipe the system will not make is no finding.
class Pipe {
public:
    Pipe() : m_made(::pipe2(m_fds, O_NONBLOCK) == 0) {}
    ~Pipe() {
        if (m_made) {
            ::close(m_fds[0]);
            CloseWriter();
        }
    }
    bool Made() const { return m_made; }
    int Reader() const { return m_fds[0]; }
    bool Open() const { return m_fds[1] >= 0; }
    void Type(const std::string& bytes, qvz::LineInput& input) {
        for (size_t done = 0; done < bytes.size();) {
            const ssize_t n = ::write(m_fds[1], bytes.data() + done, bytes.size() - done);
            Check(n > 0 || errno == EAGAIN || errno == EINTR);
            done += n > 0 ? static_cast<size_t>(n) : 0;
            while (Waiting() > 0) {
                input.ReadAvailable();
            }
        }
    }
    void CloseWriter() {
        if (m_fds[1] >= 0) {
            ::close(m_fds[1]);
            m_fds[1] = -1;
        }
    }

private:
    size_t Waiting() const {
        int n = 0;
        Check(::ioctl(m_fds[0], FIONREAD, &n) == 0);
        return static_cast<size_t>(n);
    }

    int m_fds[2] = {-1, -1};
    bool m_made;
};

} // namespace

// Answers typed as a person types them, piped, pasted long, and cut by an end of input.
qvz::fuzz::Seeds qvz::fuzz::MakeSeeds() {
    auto type = [](const std::string& text, bool repeat = false) {
        std::vector<uint8_t> step = {static_cast<uint8_t>(repeat ? 4 : 0),
                                     static_cast<uint8_t>(text.size() - 1)};
        step.insert(step.end(), text.begin(), text.end());
        return step;
    };
    auto join = [](std::initializer_list<std::vector<uint8_t>> steps) {
        std::vector<uint8_t> seed;
        for (const std::vector<uint8_t>& step : steps) {
            seed.insert(seed.end(), step.begin(), step.end());
        }
        return seed;
    };
    const std::vector<uint8_t> take = {1};
    return {
        join({type("\n"), take, type(" c \r\n"), take, type("C"), take, type("\n"), take}),
        join({type("ok\r\r\nc\n\nrest"), take, {2}, take, {3}, take, take}),
        join({type(std::string(255, 'x'), true),
              type(std::string(255, 'y'), true),
              type("\r\n"),
              take,
              {6},
              type("c\n"),
              {3},
              take,
              {6},
              {3},
              take}),
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Pipe pipe;
    if (!pipe.Made()) {
        return 0;
    }
    qvz::LineInput input(pipe.Reader());
    Expected expected;
    size_t at = 0;
    auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
    while (at < size) {
        const uint8_t op = next();
        switch (op & 3) {
        case 0: {
            const size_t n = std::min<size_t>(size_t{next()} + 1, size - at);
            const std::string piece(reinterpret_cast<const char*>(data + at), n);
            at += n;
            if (!pipe.Open()) {
                break;
            }
            std::string typed;
            for (int k = 0; k < ((op & 4) != 0 ? 16 : 1); ++k) {
                typed += piece;
            }
            pipe.Type(typed, input);
            expected.Read(typed);
            break;
        }
        case 1: {
            const std::optional<std::string> line = input.TakeLine();
            Check(line == expected.Take());
            if (line) {
                const std::string_view word = Trimmed(*line);
                const bool cancels = word == "c" || word == "C";
                Check(qvz::AnswerFor(*line, qvz::BoxButtons::OkCancel) ==
                      (cancels ? qvz::kIdCancel : qvz::kIdOk));
                Check(qvz::AnswerFor(*line, qvz::BoxButtons::Ok) == qvz::kIdOk);
            }
            break;
        }
        case 2:
            input.Discard((op & 4) != 0);
            expected.Drop((op & 4) != 0);
            break;
        case 3:
            pipe.CloseWriter();
            input.ReadAvailable();
            expected.End();
            break;
        }
        Check(input.Ended() == expected.Ended());
    }
    // Every line that is there comes out, then nothing.
    for (;;) {
        const std::optional<std::string> line = input.TakeLine();
        Check(line == expected.Take());
        if (!line) {
            break;
        }
    }
    return 0;
}
