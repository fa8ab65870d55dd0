#include "app/InstallerDlg.h"
#include "app/MessageTexts.h"

#include "engine/ScriptArguments.h"
#include "engine/ScriptText.h"
#include "engine/WaitBudgets.h"
#include "host/WindowIds.h"
#include "protocol/Requests.h"
#include "text/AsciiCase.h"

#include <algorithm>
#include <new>

namespace qvz {

int ReadHexArgument(CInstallerDlg& dlg, uint32_t& value) {
    std::string token;
    const int r = dlg.ReadToken(token);
    value = ParseHex(TrimArgument(token));
    return r;
}

void CInstallerDlg::CmdKeyword() {
    std::string value;
    const int r = ReadToken(value);
    if (r == TOKEN_BARE_LF) {
        ShowScriptError();
        return;
    }
    value = RemoveQuotes(value);
    if (r == TOKEN_END) {
        value.clear();
    }
    // The Update mode on request carries at most 44 keyword bytes, each a SysEx data byte:
    // above 7F a byte would cut the message (F7 would even end it).
    const bool sevenBit = std::all_of(value.begin(), value.end(),
                                      [](char c) { return static_cast<uint8_t>(c) <= 0x7F; });
    if (value.size() > kMaxKeywordLength || !sevenBit) {
        ShowScriptError();
        return;
    }
    m_keyword = value;
    PostScriptStep();
}

void CInstallerDlg::CmdModeOn() {
    SendModeOnRequest();
}

void CInstallerDlg::CmdModeOff() {
    uint8_t request[8];
    SendRequest(request, BuildModeOffRequest(request));
    StartWait(WAIT_MODE_OFF, WaitBudgetTicks(WAIT_MODE_OFF));
}

void CInstallerDlg::CmdBaudUp() {
    uint8_t request[8];
    if (SendRequest(request, BuildBaudUpRequest(request))) {
        m_baudRaised = 1;
    }
    StartWait(WAIT_BAUD_UP, WaitBudgetTicks(WAIT_BAUD_UP));
}

void CInstallerDlg::CmdBaudReset() {
    uint8_t request[8];
    if (SendRequest(request, BuildBaudResetRequest(request))) {
        m_baudRaised = 0;
    }
    StartWait(WAIT_BAUD_RESET, WaitBudgetTicks(WAIT_BAUD_RESET));
}

// The value is not checked: data files may rely on it being ignored. The log sets it beside
// the model the instrument reported, for whoever wonders why a file ran on an instrument.
void CInstallerDlg::CmdModelName() {
    std::string value;
    if (ReadToken(value) == TOKEN_BARE_LF) {
        ShowScriptError();
        return;
    }
    m_log.Note("line " + std::to_string(CurrentLineNumber()) + ": MODEL_NAME " + LogQuoted(value) +
               ", the instrument reported " + LogQuoted(m_modelName) +
               (value == m_modelName ? "" : " (not checked)"));
    PostScriptStep();
}

void CInstallerDlg::CmdSetDevice() {
    uint32_t device = 0;
    if (ArgumentMissing(ReadHexArgument(*this, device))) {
        ShowScriptError();
        return;
    }
    m_deviceIndex = device;
    std::string name; // read and not used
    if (ArgumentMissing(ReadToken(name))) {
        ShowScriptError();
        return;
    }
    // The device byte travels inside SysEx: above 7F it is no data byte (F7 would even end the
    // message), and cutting a larger index to its low bits would select another device.
    if (m_deviceIndex > 0x7F) {
        ShowScriptError();
        return;
    }
    uint8_t request[9];
    SendRequest(request, BuildSetDeviceRequest(m_deviceIndex, request));
    StartWait(WAIT_DEVICE, WaitBudgetTicks(WAIT_DEVICE));
}

namespace {

enum class Load { Ok, Failed, NoMemory };

// What the slots hold together: each buffer once, however many slots share it.
uint64_t SlotBytesHeld(const CInstallerDlg& dlg) {
    uint64_t held = 0;
    for (size_t i = 0; i < dlg.m_slots.size(); ++i) {
        const DataSlot& slot = dlg.m_slots[i];
        const auto sameBuffer = [&slot](const DataSlot& other) { return other.data == slot.data; };
        if (slot.data && std::none_of(dlg.m_slots.begin(), dlg.m_slots.begin() + i, sameBuffer)) {
            held += slot.size;
        }
    }
    return held;
}

// A slot that already holds the entry whose data begin at `entryAt`.
const DataSlot* LoadedCopy(const CInstallerDlg& dlg, const DataSlot& self, uint32_t entryAt) {
    for (const DataSlot& other : dlg.m_slots) {
        if (&other != &self && other.data && !other.name.empty() && other.entryAt == entryAt) {
            return &other;
        }
    }
    return nullptr;
}

bool WithinSlotMemory(const CInstallerDlg& dlg, DataSlot& slot, uint32_t size) {
    slot.data.reset(); // what the slot held before is given up either way
    return SlotBytesHeld(dlg) + size <= dlg.m_slotMemoryLimitBytes;
}

// Loads the entry at the data file's cursor (on its data length) into `slot`. Failed when the
// entry's data do not lie in the image, a plain entry is empty, or the buffer cannot be had;
// NoMemory when the slots would hold more than their bound.
Load LoadEntryData(CInstallerDlg& dlg, DataSlot& slot) {
    const uint32_t length = dlg.ReadU32BE();
    const uint32_t dataAt = dlg.m_readCursor;
    slot.entryAt = dataAt;
    if (const DataSlot* copy = LoadedCopy(dlg, slot, dataAt)) {
        slot.data = copy->data;
        slot.size = copy->size;
        return Load::Ok;
    }
    if (dlg.IsCompressed(dataAt)) {
        slot.size = dlg.GetDecodedSize(length);
        if (!WithinSlotMemory(dlg, slot, slot.size)) {
            return Load::NoMemory;
        }
        slot.data.reset(new (std::nothrow) uint8_t[slot.size]);
        return slot.data && dlg.DecodeEntry(slot.data.get(), length) != 0 ? Load::Ok : Load::Failed;
    }
    slot.size = length;
    // Data that cannot lie in the image fail the copy anyway; asking for their buffer first
    // would only claim memory that a damaged length names.
    if (dataAt > dlg.m_dataFileSize || length > dlg.m_dataFileSize - dataAt) {
        return Load::Failed;
    }
    if (!WithinSlotMemory(dlg, slot, length)) {
        return Load::NoMemory;
    }
    slot.data.reset(new (std::nothrow) uint8_t[length]);
    return slot.data && dlg.CopyRaw(slot.data.get(), length) != 0 ? Load::Ok : Load::Failed;
}

} // namespace

void CInstallerDlg::CmdOpenDataFile() {
    uint32_t s = 0;
    const int slotResult = ReadHexArgument(*this, s);
    std::string entry;
    // The entry name may end the script (TOKEN_END); a bare LF in either token may not.
    if (slotResult == TOKEN_BARE_LF || ReadToken(entry) == TOKEN_BARE_LF || !IsSlotNumber(s)) {
        ShowScriptError();
        return;
    }
    DataSlot& slot = m_slots[s];
    Load load = Load::Ok;
    if (slot.name.empty()) {
        const std::string name = ToLowerAscii(UnquoteArgument(entry));
        if (!FindEntry(name)) {
            load = Load::Failed;
        } else {
            slot.name = name;
            load = LoadEntryData(*this, slot);
        }
    }
    slot.readPos = 0;
    if (load == Load::Ok) {
        m_log.Note("slot " + std::to_string(s) + ": " + LogQuoted(slot.name) + ", " +
                   std::to_string(slot.size) + " bytes");
        PostScriptStep();
        return;
    }
    const bool noMemory = load == Load::NoMemory;
    m_log.Note("entry " + LogQuoted(entry) + " for slot " + std::to_string(s) +
               (noMemory ? " would pass the slots' memory bound" : " could not be loaded"));
    ResetBaudIfRaised(); // the window closes after the box
    MessageBox(noMemory ? std::string(kMsgNoMemory) : m_msgLoadFailed);
    SetStatus("");
    EndRun(noMemory ? RunEnding::NoMemory : RunEnding::EntryLoadFailed);
    PostMain(kMsgClose, 0, 0);
}

void CInstallerDlg::CmdAreaCheck() {
    uint32_t* const targets[] = {&m_areaSlot, &m_areaOffset, &m_areaAddress, &m_areaLength};
    for (uint32_t* target : targets) {
        uint32_t value = 0;
        if (ArgumentMissing(ReadHexArgument(*this, value))) {
            ShowScriptError();
            return;
        }
        *target = value;
    }
    if (!IsSlotNumber(m_areaSlot)) {
        ShowScriptError();
        return;
    }
    // As the transfer commands do: a slot with nothing loaded skips the line before any of
    // its numbers are judged.
    const DataSlot& slot = m_slots[m_areaSlot];
    if (slot.size == 0) {
        NoteEmptySlot("AREA_CHECK", m_areaSlot);
        PostScriptStep();
        return;
    }
    if (slot.name.empty()) {
        StopWithBox(kMsgError, RunEnding::StoppedError);
        return;
    }
    // One Area data reply carries at most 3576 bytes; the compare needs them all.
    if (m_areaLength > kMaxAreaBytes || uint64_t{m_areaOffset} + m_areaLength > slot.size) {
        ShowScriptError();
        return;
    }
    m_areaReadActive = 1;
    PostEvent(EV_AREA_READ);
}

} // namespace qvz
