#pragma once

// Whole install runs of the real installer on the simulation host: a data file written into a
// directory of the test's own, the builtin instrument behind the virtual ports, and the
// transcript and the instrument's memory read back afterwards.

#include "datafile/ContainerWriter.h"
#include "host/WindowIds.h"
#include "instrument/RequestKind.h"
#include "instrument/VirtualInstrument.h"
#include "protocol/HexText.h"
#include "testing/rig/InstallRig.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace qvz::test {

inline const std::string kErrorBox = "Error!!\n\r Pleas Close This Application.";
inline const std::string kCompletedBox =
    "Installation is completed.\r\nPlease turn the power switch of the instrument off.";

// Deterministic bytes that differ from one position to the next.
inline std::vector<uint8_t> Pattern(size_t n, uint32_t seed) {
    std::vector<uint8_t> out(n);
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        out[i] = static_cast<uint8_t>(x >> 16);
    }
    return out;
}

inline std::vector<uint8_t> Slice(const std::vector<uint8_t>& v, size_t from, size_t n) {
    return {v.begin() + static_cast<ptrdiff_t>(from), v.begin() + static_cast<ptrdiff_t>(from + n)};
}

// A send of the transcript with its request kind and virtual time.
struct Sent {
    uint64_t t;
    RequestKind kind;
    std::vector<uint8_t> bytes;

    uint32_t Hex(size_t at, int digits) const {
        uint32_t v = 0;
        EXPECT_TRUE(ReadHexText(bytes.data() + at, digits, v));
        return v;
    }
};

class InstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "." + info->name();
        for (char& c : name) {
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        }
        dir = std::filesystem::temp_directory_path() /
              ("qvz-e2e-" + std::to_string(::getpid()) + "-" + name);
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        if (rig) {
            for (const std::string& problem :
                 ReadIntake(rig->Transcript(), rig->Marks()).problems) {
                ADD_FAILURE() << "no pause after a reply: " << problem;
            }
        }
        rig.reset();
        std::filesystem::remove_all(dir);
    }

    // The data file of model NV10; the script's lines end with `lineEnd`.
    void WriteDataFile(const std::vector<std::string>& lines,
                       const std::vector<StoredEntry>& entries,
                       const std::string& lineEnd = "\r\n") {
        std::string script;
        for (const std::string& line : lines) {
            script += line + lineEnd;
        }
        const std::vector<uint8_t> file = BuildDataFile(script, entries);
        std::ofstream out(dir / "NV1X.qvz", std::ios::binary);
        out.write(reinterpret_cast<const char*>(file.data()),
                  static_cast<std::streamsize>(file.size()));
    }

    // Creates the rig; `prepare` may set up the instrument before the run.
    RigResult RunInstall(const std::string& faults = "",
                         const std::function<void(VirtualInstrument&)>& prepare = {}) {
        InstallRigOptions options;
        options.dir = dir;
        options.faults = faults;
        options.closeAtMs = closeAtMs;
        options.logPath = logPath;
        options.timing = timing;
        options.habits = habits;
        options.ports = ports;
        options.answers = answers;
        options.model = model;
        std::string error;
        rig = InstallRig::Create(options, error);
        EXPECT_TRUE(rig) << error;
        if (!rig) {
            return {};
        }
        if (prepare) {
            prepare(*rig->Instrument());
        }
        if (prepareRig) {
            prepareRig(*rig);
        }
        return rig->Run();
    }

    const std::vector<SimEvent>& Events() const { return rig->Transcript(); }
    VirtualInstrument& Instrument() { return *rig->Instrument(); }

    std::vector<Sent> Sends(std::optional<RequestKind> kind = {}) const {
        std::vector<Sent> out;
        for (const SimEvent& e : Events()) {
            if (e.kind != SimEventKind::Send) {
                continue;
            }
            const RequestKind k = ClassifyRequest(e.bytes.data(), e.bytes.size());
            if (!kind || k == *kind) {
                out.push_back({e.t, k, e.bytes});
            }
        }
        return out;
    }

    std::vector<RequestKind> SendKinds() const {
        std::vector<RequestKind> out;
        for (const Sent& s : Sends()) {
            out.push_back(s.kind);
        }
        return out;
    }

    std::vector<const SimEvent*> Of(SimEventKind kind) const {
        std::vector<const SimEvent*> out;
        for (const SimEvent& e : Events()) {
            if (e.kind == kind) {
                out.push_back(&e);
            }
        }
        return out;
    }

    // Message boxes after the four notices, by text.
    std::vector<std::string> BoxTexts() const {
        std::vector<std::string> out;
        const auto boxes = Of(SimEventKind::Box);
        for (size_t i = 4; i < boxes.size(); ++i) {
            out.push_back(boxes[i]->text);
        }
        return out;
    }

    const SimEvent* LastBox() const {
        const auto boxes = Of(SimEventKind::Box);
        return boxes.empty() ? nullptr : boxes.back();
    }

    std::vector<std::string> Statuses() const {
        std::vector<std::string> out;
        for (const SimEvent* e : Of(SimEventKind::Status)) {
            out.push_back(e->text);
        }
        return out;
    }

    std::vector<const SimEvent*> BarOps(int bar) const {
        std::vector<const SimEvent*> out;
        for (const SimEvent* e : Of(SimEventKind::Bar)) {
            if (e->bar == bar) {
                out.push_back(e);
            }
        }
        return out;
    }

    // Both bars were set back to 0 at `t` or later, and nothing moved them since.
    void ExpectBarsReset(uint64_t t) const {
        for (const int bar : {kIdAllBar, kIdDataBar}) {
            const auto ops = BarOps(bar);
            ASSERT_FALSE(ops.empty()) << "bar " << bar;
            EXPECT_EQ(ops.back()->op, BarOp::Pos) << "bar " << bar;
            EXPECT_EQ(ops.back()->value, 0) << "bar " << bar;
            EXPECT_GE(ops.back()->t, t) << "bar " << bar;
        }
    }

    // What every ending that leaves the window open must leave: after the last box, the Baud
    // rate reset once where the run had raised the baud rate and nothing else, Close enabled,
    // both bars at 0; the window then closed by the person (the idle rule), not by itself.
    void ExpectStoppedOpen(bool baudRaised) const {
        const SimEvent* box = LastBox();
        ASSERT_NE(box, nullptr);
        std::vector<RequestKind> after;
        for (const Sent& s : Sends()) {
            if (s.t > box->t) {
                after.push_back(s.kind);
            }
        }
        EXPECT_EQ(after, baudRaised ? std::vector<RequestKind>{RequestKind::BaudReset}
                                    : std::vector<RequestKind>{});
        bool closeEnabled = false;
        std::map<int, int32_t> lastPos;
        for (const SimEvent& e : Events()) {
            if (e.t < box->t) {
                continue;
            }
            if (e.kind == SimEventKind::CloseButton) {
                closeEnabled = e.enabled;
            } else if (e.kind == SimEventKind::Bar && e.op == BarOp::Pos) {
                lastPos[e.bar] = e.value;
            }
        }
        EXPECT_TRUE(closeEnabled);
        EXPECT_EQ(lastPos.count(kIdAllBar) ? lastPos[kIdAllBar] : -1, 0);
        EXPECT_EQ(lastPos.count(kIdDataBar) ? lastPos[kIdDataBar] : -1, 0);
        EXPECT_EQ(Of(SimEventKind::End).back()->reason, EndReason::Idle);
    }

    size_t SendsAfter(uint64_t t) const {
        size_t n = 0;
        for (const SimEvent* e : Of(SimEventKind::Send)) {
            n += e->t > t ? 1 : 0;
        }
        return n;
    }

    std::filesystem::path dir;
    std::unique_ptr<InstallRig> rig;
    // For the next RunInstall: when the person tries to close the window, where the log goes.
    std::vector<uint32_t> closeAtMs;
    std::filesystem::path logPath;
    InstrumentTiming timing;
    std::optional<DriverHabits> habits;
    StartPorts ports = StartPorts::Both;
    std::vector<int> answers; // the person's answers to the boxes; default OK for each
    std::string model = "NV10";
    std::function<void(InstallRig&)> prepareRig; // before the run, after the instrument
};

} // namespace qvz::test
