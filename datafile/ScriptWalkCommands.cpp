// The commands of the walk: what each reads and what it leaves in the slots, as the installer
// would carry it out.
#include "datafile/ScriptWalk.h"

#include "datafile/Lzss.h"
#include "protocol/Protocol.h"
#include "text/AsciiCase.h"
#include "text/HexNumbers.h"

#include <algorithm>

namespace qvz {

int ScriptWalk::Keyword() {
    std::string value;
    const int r = Token(value, "text");
    if (r == TOKEN_BARE_LF) {
        BareLf();
        return r;
    }
    value = RemoveQuotes(value);
    if (r == TOKEN_END) {
        Add("keyword", "KEYWORD is the script's last line: its text runs to the script's end, "
                       "and the installer takes the keyword as empty");
        value.clear();
    }
    if (value.size() > kMaxKeywordLength) {
        Stop("its text has " + std::to_string(value.size()) + " bytes, more than the " +
             std::to_string(kMaxKeywordLength) + " an Update mode on request carries");
    } else if (std::any_of(value.begin(), value.end(),
                           [](char c) { return static_cast<uint8_t>(c) > 0x7F; })) {
        Stop("its text holds a byte above 7F, which SysEx cannot carry");
    }
    return r;
}

int ScriptWalk::ModelName() {
    std::string value;
    const int r = Token(value, "model name");
    if (r == TOKEN_BARE_LF) {
        BareLf();
        return r;
    }
    m_modelNames.emplace_back(m_line, UnquoteArgument(value));
    return r;
}

int ScriptWalk::SetDevice() {
    uint32_t device = 0;
    const int r1 = Hex(device, "device number");
    if (Missing(r1, "device number")) {
        return r1;
    }
    std::string name;
    const int r2 = Token(name, "device name");
    if (Missing(r2, "device name")) {
        return r2;
    }
    if (device > 0x7F) {
        Stop("device number " + HexNumber(device) + " is above 7F");
    }
    return r2;
}

int ScriptWalk::OpenDataFile() {
    uint32_t slotNo = 0;
    const int r1 = Hex(slotNo, "slot number");
    if (r1 == TOKEN_BARE_LF) {
        BareLf();
        return r1;
    }
    std::string entry;
    const int r2 = Token(entry, "entry name");
    if (r2 == TOKEN_BARE_LF) {
        BareLf();
        return r2;
    }
    if (!InRange(slotNo)) {
        return r2;
    }
    SlotUse& slot = m_slots[slotNo];
    const std::string name = ToLowerAscii(UnquoteArgument(entry));
    if (slot.opened) {
        if (slot.name != name) {
            Add("not-loaded", "slot " + HexNumber(slotNo) + " already holds " + Quoted(slot.name) +
                                  " (line " + std::to_string(slot.line) + "): " + Quoted(name) +
                                  " is not loaded, the slot is only rewound");
        }
        return r2;
    }
    slot.opened = true;
    slot.line = m_line;
    slot.name = name;
    Load(slot, name);
    return r2;
}

uint64_t ScriptWalk::SlotBytesHeld() const {
    uint64_t held = 0;
    for (size_t i = 0; i < m_slots.size(); ++i) {
        const SlotUse& slot = m_slots[i];
        const auto sameEntry = [&slot](const SlotUse& other) {
            return other.size && other.entryAt == slot.entryAt;
        };
        if (slot.size && std::none_of(m_slots.begin(), m_slots.begin() + i, sameEntry)) {
            held += *slot.size;
        }
    }
    return held;
}

// As the loader finds and loads the entry: the first whose lower-cased name is `name`.
void ScriptWalk::Load(SlotUse& slot, const std::string& name) {
    DataImage image = m_image;
    if (!FindEntry(image, m_entriesOffset, name)) {
        LoadFails("no entry is named " + Quoted(name) + " (names are compared in small letters)");
        return;
    }
    std::vector<std::string> same;
    for (const EntryName& e : m_entries) {
        if (ToLowerAscii(e.name) == name) {
            same.push_back(Quoted(e.name));
        }
    }
    if (same.size() > 1) {
        Add("ambiguous-entry",
            "entries " + Listed(same) + " are one name to the installer, which " +
                "compares names in small letters: it loads the first, " + same.front());
    }
    const uint32_t length = ReadU32BE(image);
    const uint32_t dataAt = image.cursor;
    slot.entryAt = dataAt;
    for (const SlotUse& other : m_slots) {
        if (&other != &slot && other.size && other.entryAt == dataAt) {
            slot.size = other.size; // loaded once, shared
            return;
        }
    }
    uint32_t size = length;
    if (IsCompressed(image, dataAt)) {
        const bool expands = length >= kCompressedHeaderBytes &&
                             uint64_t{dataAt} + length <= image.size &&
                             LzssSizeFitsU32(image.data + dataAt + kCompressedHeaderBytes,
                                             length - kCompressedHeaderBytes);
        if (!expands) {
            LoadFails("compressed entry " + Quoted(name) + " cannot be expanded");
            return;
        }
        size = GetDecodedSize(image, length);
    } else if (uint64_t{dataAt} + length > image.size) {
        LoadFails("the data of entry " + Quoted(name) + " reach past the end of the file");
        return;
    }
    if (SlotBytesHeld() + size > kSlotMemoryLimitBytes) {
        Add("load-failure", "OPEN_DATA_FILE: the slots would hold " +
                                std::to_string(SlotBytesHeld() + size) +
                                " bytes together, more than their 256 MiB: \"Memory is "
                                "insufficient.\" and the run ends here");
        return;
    }
    if (size == 0 && !IsCompressed(image, dataAt)) {
        LoadFails("entry " + Quoted(name) + " holds no data");
        return;
    }
    slot.size = size;
}

bool ScriptWalk::Opened(uint32_t slotNo, const SlotUse& slot) {
    if (!slot.opened) {
        Add("skipped", Command() + " on slot " + HexNumber(slotNo) +
                           ", which no OPEN_DATA_FILE before this line opens: the installer "
                           "skips the line" +
                           (m_keyword == KW_AREA_CHECK ? " without a compare, so the lines it "
                                                         "guards run"
                                                       : " and writes nothing"));
        return false;
    }
    if (slot.size && *slot.size == 0) {
        Add("skipped", Command() + " on slot " + HexNumber(slotNo) + ", whose entry " +
                           Quoted(slot.name) +
                           " expands to no bytes: the installer skips the "
                           "line");
        return false;
    }
    return true;
}

int ScriptWalk::UpdateDevice() {
    uint32_t address = 0, blockSize = 0, slotNo = 0, offset = 0;
    int r = TOKEN_END;
    if (!Arguments({{&address, "address"}, {&blockSize, "block size"}, {&slotNo, "slot number"}},
                   r) ||
        !InRange(slotNo)) {
        return r;
    }
    if (r == TOKEN_COMMA && !Arguments({{&offset, "offset"}}, r)) {
        return r;
    }
    const SlotUse& slot = m_slots[slotNo];
    if (!Opened(slotNo, slot) || !slot.size) {
        return r;
    }
    if (offset >= *slot.size) {
        OffsetPastSlot(offset, slotNo, *slot.size);
    } else if (blockSize == 0) {
        Stop("block size 0");
    }
    return r;
}

int ScriptWalk::UpdateBlock() {
    uint32_t address = 0, length = 0, slotNo = 0, offset = 0;
    int r = TOKEN_END;
    if (!Arguments({{&address, "address"}, {&length, "length"}, {&slotNo, "slot number"}}, r) ||
        !InRange(slotNo) || !Arguments({{&offset, "offset"}}, r)) {
        return r;
    }
    const SlotUse& slot = m_slots[slotNo];
    if (Opened(slotNo, slot) && slot.size && offset >= *slot.size) {
        OffsetPastSlot(offset, slotNo, *slot.size);
    }
    return r;
}

int ScriptWalk::UpdateArea() {
    uint32_t address = 0, blockSize = 0, unused = 0, offset = 0, length = 0;
    const std::pair<uint32_t*, const char*> leading[] = {
        {&address, "address"}, {&blockSize, "block size"}, {&unused, "third argument"}};
    int r = TOKEN_END;
    for (const auto& [value, what] : leading) {
        r = Hex(*value, what);
        if (Missing(r, what)) {
            return r;
        }
        if (r != TOKEN_COMMA) {
            Stop(std::string("its line ends after its ") + what +
                 ", where five arguments must follow one another");
            return r;
        }
    }
    if (!Arguments({{&offset, "offset"}, {&length, "length"}}, r)) {
        return r;
    }
    // UPDATE_AREA takes its data from slot 0, and judges the range before it looks whether
    // anything is loaded there.
    const SlotUse& slot = m_slots[0];
    if (slot.opened && !slot.size) {
        return r;
    }
    const uint32_t size = slot.size.value_or(0);
    if (uint64_t{offset} + length > size) {
        Stop("offset " + HexNumber(offset) + " and length " + HexNumber(length) +
             " reach past slot 0's " + std::to_string(size) + " bytes" +
             (slot.opened ? "" : " (no OPEN_DATA_FILE before this line opens slot 0)"));
        return r;
    }
    if (!Opened(0, slot)) {
        return r;
    }
    if (length == 0 || blockSize == 0) {
        Stop(length == 0 ? "length 0" : "block size 0");
    }
    return r;
}

int ScriptWalk::AreaCheck() {
    uint32_t slotNo = 0, offset = 0, address = 0, length = 0;
    int r = TOKEN_END;
    if (!Arguments({{&slotNo, "slot number"},
                    {&offset, "offset"},
                    {&address, "address"},
                    {&length, "length"}},
                   r) ||
        !InRange(slotNo)) {
        return r;
    }
    if (m_ifLine == 0) {
        Add("if-block", "AREA_CHECK outside IF ... ENDIF: it guards no lines (unless an "
                        "earlier IF is still pending, when an equal compare skips up to the "
                        "next ENDIF)");
    }
    m_ifCompared = true;
    const SlotUse& slot = m_slots[slotNo];
    if (!Opened(slotNo, slot) || !slot.size) {
        return r;
    }
    if (length > kMaxAreaBytes) {
        Stop("length " + HexNumber(length) + " is more than the " + HexNumber(kMaxAreaBytes) +
             " bytes one Area data reply carries");
    } else if (uint64_t{offset} + length > *slot.size) {
        Stop("offset " + HexNumber(offset) + " and length " + HexNumber(length) +
             " reach past slot " + HexNumber(slotNo) + "'s " + std::to_string(*slot.size) +
             " bytes");
    }
    return r;
}

} // namespace qvz
