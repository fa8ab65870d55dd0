// The reply side of a whole install: the instrument's answers replaced, changed or mixed with
// arbitrary bytes and cut into buffers where the input says, by a driver that puts them into
// the buffers as they are, so that anything at all reaches the reply reassembler, the header
// test, the classification and every reply handler of a running install on the simulation
// host (from the start of the install, the window opened once before the runs). Checked: no
// read or write outside a buffer, the run ends, and nothing goes out after its ending but what
// the installer is meant to send.
//
// The input is a chunk the instrument's side sends before anything is asked (it comes 1 ms
// into the run, ahead of the Model request: another device's message, the rest of a reply, a
// burst at power-up; empty: nothing), then a list of directives, one for each request the
// installer sends, in order; once it is used up, every further request gets the
// instrument's answer as it is. The install log is kept in memory (its file, opened and
// locked for every run, would take more than half the target's time; fuzz_script_whole writes
// one) and checked: whole lines of the run, no control byte from the replies.
//   op byte, low 3 bits: 0, 1 the answer as it is; 2 the answer with byte [next % length] XOR
//     next; 3 the answer replaced by a chunk; 4 a chunk, then the answer; 5 the answer, then a
//     chunk; 6 no answer; 7 the answer with its byte 7 (the status) set to next
//   bits 3-4: that many cuts, each next byte * length / 256; the pieces come 1 ms apart
//   bit 5: next byte * 100 ms later
//   bits 6-7: 1 a short message too: next byte picks data, error or more-data, then 3 bytes;
//     2 a device-change notice next byte * 100 ms later, the ports staying; 3 the ports vanish
//     next byte * 100 ms later, and return next byte * 100 ms after that (0: they stay away);
//     of these two, the first three in a run only (their bytes are read all the same): each
//     can make the installer reopen its ports, whose 2 MiB of input buffers cost about 3 ms
//     under the sanitizers, and a run of them would make a slow target of a fast one
//   chunk: a length byte (255: add the next two bytes, big-endian), then that many bytes
#include "fuzz/FuzzInstall.h"
#include "testing/rig/OpenedInstaller.h"

#include "instrument/VirtualInstrument.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using qvz::fuzz::Seeds;

// Every request the installer makes, each at least once, in as few bytes as will do: a
// transfer of two blocks and an area check whose block is skipped when the area is equal.
// Each run sends every request, so the run's length is the target's speed; the script target
// covers longer scripts.
constexpr const char* kKeyword = "NV1X-UPDATE-0120";
constexpr const char* kScript = "KEYWORD,\"NV1X-UPDATE-0120\"\r\n"
                                "MODEL_NAME,\"NV10\"\r\n"
                                "SET_UPDATE_MODE_ON\r\n"
                                "UP_BAUDRATE\r\n"
                                "SET_UPDATE_DEVICE,0,MAIN CPU\r\n"
                                "OPEN_DATA_FILE,01,BOOT.BIN\r\n"
                                "UPDATE_DEVICE,00000000,10,01,110\r\n"
                                "IF\r\n"
                                "AREA_CHECK,01,110,00000000,1C\r\n"
                                "UPDATE_BLOCK,00000000,1C,01,110\r\n"
                                "ENDIF\r\n"
                                "RESET_BAUDRATE\r\n"
                                "SET_UPDATE_MODE_OFF\r\n";

class Input {
public:
    Input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool Empty() const { return m_pos >= m_size; }
    uint8_t Byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    std::vector<uint8_t> Chunk() {
        size_t length = Byte();
        if (length == 255) {
            length += size_t{Byte()} << 8;
            length += Byte();
        }
        length = std::min(length, m_size - std::min(m_pos, m_size));
        std::vector<uint8_t> bytes(m_data + m_pos, m_data + m_pos + length);
        m_pos += length;
        return bytes;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// The instrument behind the ports, its answers as the input directs.
class FuzzPeer final : public qvz::IPeer {
public:
    FuzzPeer(Input& input, qvz::VirtualInstrument& instrument)
        : m_input(input), m_instrument(instrument) {}

    void OnStart(uint64_t /*nowMs*/, std::vector<qvz::PeerAction>& actions) override {
        std::vector<uint8_t> early = m_input.Chunk();
        if (!early.empty()) {
            actions.emplace_back(qvz::PeerAction::Kind::Reply, 1, std::move(early));
        }
    }

    bool OnMessage(const uint8_t* bytes, size_t n, uint64_t nowMs,
                   std::vector<qvz::PeerAction>& actions) override {
        qvz::PeerLink link(actions, nowMs);
        Answer(bytes, n, link, actions);
        return true;
    }

private:
    void Answer(const uint8_t* bytes, size_t n, qvz::PeerLink& link,
                std::vector<qvz::PeerAction>& actions) {
        std::vector<uint8_t> answer;
        uint32_t delayMs = 1;
        if (std::optional<qvz::InstrumentReply> reply = m_instrument.Receive(bytes, n)) {
            answer = std::move(reply->bytes);
            delayMs = reply->delayMs;
        }
        if (m_input.Empty()) {
            if (!answer.empty()) {
                link.Reply(delayMs, std::move(answer));
            }
            return;
        }
        const uint8_t op = m_input.Byte();
        switch (op & 7) {
        case 2:
            if (!answer.empty()) {
                const size_t at = m_input.Byte() % answer.size();
                answer[at] ^= m_input.Byte();
            }
            break;
        case 3:
            answer = m_input.Chunk();
            break;
        case 4: {
            std::vector<uint8_t> before = m_input.Chunk();
            before.insert(before.end(), answer.begin(), answer.end());
            answer = std::move(before);
            break;
        }
        case 5: {
            const std::vector<uint8_t> after = m_input.Chunk();
            answer.insert(answer.end(), after.begin(), after.end());
            break;
        }
        case 6:
            answer.clear();
            break;
        case 7:
            if (answer.size() > 7) {
                answer[7] = m_input.Byte();
            }
            break;
        default:
            break;
        }
        std::vector<size_t> cuts;
        for (int k = 0; k < ((op >> 3) & 3); ++k) {
            cuts.push_back(m_input.Byte() * answer.size() / 256);
        }
        if (op & 0x20) {
            delayMs += m_input.Byte() * 100u;
        }
        if ((op >> 6) == 1) {
            using Short = qvz::PeerAction::ShortKind;
            static constexpr Short kKinds[] = {Short::Data, Short::Error, Short::MoreData};
            const Short kind = kKinds[m_input.Byte() % 3];
            uint32_t shortMessage = m_input.Byte();
            shortMessage |= uint32_t{m_input.Byte()} << 8;
            shortMessage |= uint32_t{m_input.Byte()} << 16;
            link.Short(delayMs, kind, shortMessage);
        }
        if ((op >> 6) == 2) {
            const uint32_t atMs = m_input.Byte() * 100u;
            if (++m_deviceChanges <= kMaxDeviceChanges) {
                actions.emplace_back(qvz::PeerAction::Kind::DeviceChange, atMs);
            }
        }
        if ((op >> 6) == 3) {
            const uint32_t goneMs = m_input.Byte() * 100u;
            const uint32_t backMs = m_input.Byte() * 100u;
            if (++m_deviceChanges <= kMaxDeviceChanges) {
                link.Unplug(goneMs);
                if (backMs != 0) {
                    link.Replug(goneMs + backMs);
                }
            }
        }
        std::sort(cuts.begin(), cuts.end());
        size_t from = 0;
        uint32_t at = delayMs;
        cuts.push_back(answer.size());
        for (size_t cut : cuts) {
            if (cut > from) {
                link.Reply(at++,
                           std::vector<uint8_t>(answer.begin() + static_cast<ptrdiff_t>(from),
                                                answer.begin() + static_cast<ptrdiff_t>(cut)));
                from = cut;
            }
        }
    }

    static constexpr int kMaxDeviceChanges = 3;
    Input& m_input;
    qvz::VirtualInstrument& m_instrument;
    int m_deviceChanges = 0;
};

// The install log of the run in progress.
const std::shared_ptr<std::string>& RunLog() {
    static const auto text = std::make_shared<std::string>();
    return text;
}

// One install from its start (the window opened once, before the runs).
std::unique_ptr<qvz::SimHost> RunInstall(const uint8_t* data, size_t size) {
    static auto* opened = new qvz::OpenedInstaller(); // for the whole process
    static const std::shared_ptr<const qvz::SimFiles> folder =
        qvz::fuzz::SmallDataFolder(kScript, {"Boot.bin"});
    Input input(data, size);
    qvz::VirtualInstrument instrument("NV10");
    instrument.SetExpectedKeyword(kKeyword);
    FuzzPeer peer(input, instrument);
    qvz::OpenedRunOptions options;
    options.files = folder;
    options.peer = &peer;
    options.rawInput = true;
    options.openLog = [] { return std::make_unique<qvz::fuzz::MemoryLogStore>(RunLog()); };
    return opened->Run(options);
}

} // namespace

// Directives that give every answer back in the instrument's own bytes, some with their
// packets asked for again (four times: the communication error) or a wait that never ends,
// cut, or ahead of a long reply and a stray one: the fuzzer starts from the shape of real
// replies.
Seeds qvz::fuzz::MakeSeeds() {
    Seeds seeds = {{}};
    std::vector<std::vector<uint8_t>> answers;
    const std::unique_ptr<qvz::SimHost> clean = RunInstall(nullptr, 0);
    for (const qvz::SimEvent& e : clean->Events()) {
        if (e.kind == qvz::SimEventKind::Receive) {
            answers.push_back(e.bytes);
        }
    }
    auto chunk = [](std::vector<uint8_t>& seed, const std::vector<uint8_t>& bytes) {
        seed.push_back(bytes.size() < 255 ? static_cast<uint8_t>(bytes.size()) : 255);
        if (bytes.size() >= 255) {
            const size_t more = bytes.size() - 255;
            seed.push_back(static_cast<uint8_t>(more >> 8));
            seed.push_back(static_cast<uint8_t>(more));
        }
        seed.insert(seed.end(), bytes.begin(), bytes.end());
    };
    // A Model name reply that never ends within a reply's 4096 bytes.
    std::vector<uint8_t> endless = {0xF0, 0x7D, 0x50, 0x03, 0x00, 0x00, 0x42};
    endless.resize(5000, 'N');
    endless.push_back(0xF7);
    for (int variant = 0; variant < 6; ++variant) {
        std::vector<uint8_t> seed;
        // Before the run: nothing, or the start of a Model name reply.
        chunk(seed, variant == 4 ? std::vector<uint8_t>{0xF0, 0x7D, 0x50, 0x03, 0x00, 0x00, 0x42}
                                 : std::vector<uint8_t>{});
        if (variant == 5) {
            seed.push_back(4); // the long reply ahead of the Model name reply
            chunk(seed, endless);
        }
        bool resent = false;
        for (size_t k = 0; k < answers.size(); ++k) {
            const std::vector<uint8_t>& answer = answers[k];
            const bool packet = answer.size() == 9 && answer[5] == 0x03 && answer[6] == 0x40;
            if (variant == 2 && packet) {
                seed.insert(seed.end(), {7, 2}); // the packet asked for again
                continue;
            }
            if (variant == 4 && packet && !resent) {
                seed.insert(seed.end(), {7, 2, 7, 2, 7, 2, 7, 2}); // and again, past its budget
                resent = true;
                continue;
            }
            if (variant == 3 && k == answers.size() / 2) {
                seed.insert(seed.end(), {0x26, 255}); // no answer, and a long wait
                break;
            }
            const bool cut = variant == 1 && k % 3 == 0;
            seed.push_back(cut ? 0x1B : 3); // three cuts, or none
            chunk(seed, answer);
            if (cut) {
                seed.insert(seed.end(), {40, 128, 220});
            }
        }
        seeds.push_back(seed);
    }
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RunLog()->clear();
    const std::unique_ptr<qvz::SimHost> run = RunInstall(data, size);
    qvz::fuzz::CheckInstall(run->Events());
    qvz::fuzz::CheckLogText(*RunLog());
    return 0;
}
