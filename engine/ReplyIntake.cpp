#include "app/InstallerDlg.h"

#include "engine/ReplyRoutes.h"
#include "host/WindowIds.h"
#include "midi/MidiCtrl.h"
#include "protocol/Replies.h"

#include <algorithm>
#include <cstring>

namespace qvz {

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
