// The reply side of a whole install: the instrument's answers replaced, changed or mixed with
// arbitrary bytes and cut into buffers where the input says, by a driver that puts them into
// the buffers as they are, so that anything at all reaches the reply reassembler, the header
// test, the classification and every reply handler of a running install on the simulation
// host. Checked: no read or write outside a buffer, the run
// ends, and nothing goes out after its ending but what the installer is meant to send.
//
// The input is a list of directives, one for each request the installer sends, in order; once
// it is used up, every further request gets the instrument's answer as it is.
//   op byte, low 3 bits: 0, 1 the answer as it is; 2 the answer with byte [next % length] XOR
//     next; 3 the answer replaced by a chunk; 4 a chunk, then the answer; 5 the answer, then a
//     chunk; 6 no answer; 7 the answer with its byte 7 (the status) set to next
//   bits 3-4: that many cuts, each next byte * length / 256; the pieces come 1 ms apart
//   bit 5: next byte * 100 ms later
//   bit 6: a short message too: next byte picks data, error or more-data, then 3 bytes
//   bit 7: the ports vanish next byte * 100 ms later, and return next byte * 100 ms after that
//     (0: they stay away)
//   chunk: a length byte (255: add the next two bytes, big-endian), then that many bytes
#include "fuzz/FuzzInstall.h"

#include "instrument/VirtualInstrument.h"
#include "testing/rig/InstallRig.h"
#include "testing/samples/SampleData.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace {

using qvz::fuzz::Seeds;

struct Sample {
    qvz::SampleFile file;
    std::filesystem::path dir;
};

const Sample& TheSample() {
    static const Sample sample = [] {
        Sample s;
        qvz::SampleOptions options;
        options.entryKiB = 4;
        s.file = qvz::MakeSample("NV1X.qvz", options);
        s.dir = qvz::fuzz::RunFolder("fuzz_replies");
        // The sample's script over small entries: every command, few bytes.
        qvz::fuzz::WriteFile(s.dir / s.file.fileName,
                             qvz::BuildDataFile(s.file.script, qvz::fuzz::SmallEntries()));
        return s;
    }();
    return sample;
}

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
class FuzzPeer {
public:
    FuzzPeer(Input& input, qvz::VirtualInstrument& instrument)
        : m_input(input), m_instrument(instrument) {}

    void operator()(const uint8_t* bytes, size_t n, qvz::PeerLink& link) {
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
        if (op & 0x40) {
            using Short = qvz::PeerAction::ShortKind;
            static constexpr Short kKinds[] = {Short::Data, Short::Error, Short::MoreData};
            const Short kind = kKinds[m_input.Byte() % 3];
            uint32_t shortMessage = m_input.Byte();
            shortMessage |= uint32_t{m_input.Byte()} << 8;
            shortMessage |= uint32_t{m_input.Byte()} << 16;
            link.Short(delayMs, kind, shortMessage);
        }
        if (op & 0x80) {
            const uint32_t goneMs = m_input.Byte() * 100u;
            const uint32_t backMs = m_input.Byte() * 100u;
            link.Unplug(goneMs);
            if (backMs != 0) {
                link.Replug(goneMs + backMs);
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

private:
    Input& m_input;
    qvz::VirtualInstrument& m_instrument;
};

std::vector<qvz::SimEvent> RunInstall(const uint8_t* data, size_t size) {
    const Sample& sample = TheSample();
    Input input(data, size);
    qvz::VirtualInstrument instrument("NV10");
    instrument.SetExpectedKeyword(sample.file.keyword);
    FuzzPeer fuzzPeer(input, instrument);
    qvz::FunctionPeer peer(
        [&fuzzPeer](const uint8_t* b, size_t n, qvz::PeerLink& link) { fuzzPeer(b, n, link); });
    qvz::InstallRigOptions options;
    options.dir = sample.dir;
    options.thinkMs = 10;
    options.idleSeconds = 30; // a small idle limit keeps every input fast
    options.maxSeconds = 36000;
    options.peer = &peer;
    options.rawInput = true;
    std::string error;
    std::unique_ptr<qvz::InstallRig> rig = qvz::InstallRig::Create(options, error);
    rig->Run();
    return rig->Transcript();
}

} // namespace

// Directives that give every answer back in the instrument's own bytes: the fuzzer starts
// from the shape of real replies.
Seeds qvz::fuzz::MakeSeeds() {
    Seeds seeds = {{}};
    std::vector<std::vector<uint8_t>> answers;
    for (const qvz::SimEvent& e : RunInstall(nullptr, 0)) {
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
    for (int variant = 0; variant < 4; ++variant) {
        std::vector<uint8_t> seed;
        for (size_t k = 0; k < answers.size(); ++k) {
            const std::vector<uint8_t>& answer = answers[k];
            const bool packet = answer.size() == 9 && answer[5] == 0x03 && answer[6] == 0x40;
            if (variant == 2 && packet) {
                seed.insert(seed.end(), {7, 2}); // the packet asked for again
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
    const std::vector<qvz::SimEvent> transcript = RunInstall(data, size);
    qvz::fuzz::CheckRun(transcript);
    qvz::fuzz::CheckSentMessages(transcript);
    return 0;
}
