#include "app/InstallerDlg.h"

#include "host/WindowIds.h"
#include "midi/MidiCtrl.h"
#include "protocol/Replies.h"

#include <algorithm>
#include <cstring>

namespace qvz {

namespace {
struct ReplyRoute {
    uint8_t command;
    uint8_t subCommand;
    uint32_t event;
};

constexpr ReplyRoute kReplyRoutes[] = {
    {0x00, 0x40, EV_ACK_MODE_ON}, {0x00, 0x41, EV_ACK_MODE_OFF},     {0x00, 0x42, EV_MODEL_NAME},
    {0x01, 0x41, EV_ACK_DEVICE},  {0x01, 0x42, EV_ACK_BLOCK_HEADER}, {0x03, 0x40, EV_ACK_PACKET},
    {0x03, 0x41, EV_AREA_DATA},   {0x04, 0x41, EV_ACK_WRITE_BLOCK},  {0x04, 0x42, EV_BLOCK_SUM},
    {0x05, 0x40, EV_ACK_BAUD_UP}, {0x05, 0x41, EV_ACK_BAUD_RESET},
};
} // namespace

void CInstallerDlg::ReadReplies() {
    if (!m_pMidiCtrl) {
        return;
    }
    // One drain takes at most a reply buffer's worth; the rest waits for the next notice.
    for (size_t taken = 0; taken < kMaxReplyBytes; ++taken) {
        const int byte = m_pMidiCtrl->ReadInByte();
        if (byte < 0) {
            return;
        }
        if (m_assembler.Push(static_cast<uint8_t>(byte)) &&
            CheckReplyHeader(m_assembler.Data(), m_assembler.Length())) {
            ClassifyReply(m_assembler.Data(), m_assembler.Length());
        }
    }
    // A buffer holding more than one drain's worth brings one notice only: the next notice
    // may never come, and a reply behind the first 4096 bytes would wait for it in vain.
    PostEvent(EV_MIDI_DATA);
}

bool CInstallerDlg::CheckReplyHeader(const uint8_t* reply, size_t length) const {
    return PassesFrameTest(reply, length);
}

void CInstallerDlg::ClassifyReply(const uint8_t* reply, size_t length) {
    if (m_receiveEnabled == 0) {
        return;
    }
    m_host.Sleep(15);
    const int command = ReplyCommand(reply, length);
    const int subCommand = ReplySubCommand(reply, length);
    for (const ReplyRoute& route : kReplyRoutes) {
        if (route.command == command && route.subCommand == subCommand) {
            if (route.event == EV_MODEL_NAME) {
                StoreModelName(reply, length);
            }
            // Kept only when its event was posted, so that each reply event finds its own.
            if (PostMain(kMsgCommand, route.event, 0) != 0) {
                m_classifiedReplies.emplace_back(reply, reply + length);
            }
            return;
        }
    }
}

void CInstallerDlg::StoreModelName(const uint8_t* reply, size_t length) {
    m_modelName = ReadModelText(reply, length);
}

void CInstallerDlg::TakeClassifiedReply() {
    m_replyLength = 0;
    if (m_classifiedReplies.empty()) {
        return;
    }
    const std::vector<uint8_t>& reply = m_classifiedReplies.front();
    if (m_replyBuffer) {
        m_replyLength = std::min(reply.size(), kMaxReplyBytes);
        std::memcpy(m_replyBuffer.get(), reply.data(), m_replyLength);
    }
    m_classifiedReplies.pop_front();
}

} // namespace qvz
