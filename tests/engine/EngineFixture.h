#pragma once

// A dialog on a host that only records: posted events wait in a queue that the test pumps,
// message boxes are answered OK at once, nothing is sent (no port controller).

#include "app/InstallerDlg.h"
#include "datafile/ContainerWriter.h"
#include "host/Host.h"
#include "host/WindowIds.h"
#include "midi/MidiServices.h"
#include "protocol/Protocol.h"
#include "testing/doubles/NoMidi.h"
#include "testing/doubles/RecordingHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace qvz::test {

class EngineFixture : public ::testing::Test {
protected:
    EngineFixture() {
        dlg.m_replyBuffer.reset(new uint8_t[kMaxReplyBytes]());
        dlg.m_areaBuffer.reset(new uint8_t[kAreaBufferSize]());
        dlg.m_packetBuffer.reset(new uint8_t[kPacketBufferSize]());
        dlg.m_msgLoadFailed = "Data file loading operation failed.";
    }

    void LoadScript(const std::string& text) {
        dlg.m_scriptText = text;
        dlg.m_scriptLength = static_cast<uint32_t>(text.size());
        dlg.m_scriptPos = 0;
    }

    // A data file with an empty script, whose entries the script's lines open, as the loader
    // leaves it.
    void Image(const std::vector<StoredEntry>& entries) { ImageBytes(BuildDataFile("", entries)); }
    void ImageBytes(const std::vector<uint8_t>& file) {
        dlg.m_pDataFile.reset(new uint8_t[file.size()]);
        std::copy(file.begin(), file.end(), dlg.m_pDataFile.get());
        dlg.m_dataFileSize = static_cast<uint32_t>(file.size());
        dlg.m_entriesOffset = 4;
    }

    // A slot as OPEN_DATA_FILE leaves it.
    void FillSlot(int slot, const std::vector<uint8_t>& bytes, const std::string& name = "x") {
        DataSlot& s = dlg.m_slots[slot];
        s.name = name;
        s.size = static_cast<uint32_t>(bytes.size());
        s.data.reset(new uint8_t[bytes.size() + 1]);
        std::copy(bytes.begin(), bytes.end(), s.data.get());
        s.readPos = 0;
    }

    // Handles posted events in order until none is left, a WM_CLOSE is posted, or the next one
    // is EV_SCRIPT_END (left queued, so the state the script ended with can be examined).
    // Returns the engine events handled, EV_ALL_BAR_POS left out.
    std::vector<uint32_t> Pump() {
        std::vector<uint32_t> handled;
        while (const std::optional<RecordingHost::Post> next = host.NextPost()) {
            if (next->message == kMsgClose) {
                closed = true;
                break;
            }
            const auto id = static_cast<uint32_t>(next->wParam);
            if (id == EV_SCRIPT_END) {
                scriptEnded = true;
                break;
            }
            host.TakePost();
            if (id != EV_ALL_BAR_POS) {
                handled.push_back(id);
            } else {
                ++barPosts;
            }
            dlg.OnCommand(id);
        }
        return handled;
    }

    // Starts the script and runs it as far as it goes without a reply.
    std::vector<uint32_t> Run(const std::string& script) {
        LoadScript(script);
        host.PostToMain(kMsgCommand, EV_SCRIPT_BEGIN, 0);
        return Pump();
    }

    // Delivers a reply as the intake would: classified, then its event handled; then pumps.
    std::vector<uint32_t> Reply(uint32_t event, std::vector<uint8_t> bytes) {
        dlg.m_classifiedReplies.push_back(std::move(bytes));
        host.PostToMain(kMsgCommand, event, 0);
        return Pump();
    }

    static std::vector<uint8_t> StatusReply(uint8_t command, uint8_t sub, uint8_t status) {
        return {kSysExStart, kMakerId, 0x50, 0x03, 0x00, command, sub, status, kSysExEnd};
    }

    int Count(const std::vector<uint32_t>& events, uint32_t id) const {
        return static_cast<int>(std::count(events.begin(), events.end(), id));
    }

    // A run that stopped with the window open: nothing awaited, Close enabled, both bars at 0.
    void ExpectStoppedOpen() const {
        EXPECT_EQ(dlg.m_waitKind, WAIT_NONE);
        EXPECT_EQ(dlg.m_runInProgress, 0);
        EXPECT_TRUE(host.CloseEnabled());
        EXPECT_EQ(host.BarPos(kIdAllBar), 0);
        EXPECT_EQ(host.BarPos(kIdDataBar), 0);
    }

    bool HasPostedOtherThanBarPos() const {
        const std::vector<RecordingHost::Post> posts = host.Posts();
        return std::any_of(posts.begin(), posts.end(), [](const auto& p) {
            return p.message != kMsgCommand || p.wParam != EV_ALL_BAR_POS;
        });
    }

    RecordingHost host;
    NoMidi midi;
    CInstallerDlg dlg{host, midi};
    bool closed = false;
    bool scriptEnded = false;
    int barPosts = 0; // EV_ALL_BAR_POS handled
};

} // namespace qvz::test
