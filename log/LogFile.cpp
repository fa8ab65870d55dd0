/*
 * Writes one run's lines to the shared log and holds both the file and the run to their byte
 * limits. Open draws a tag, marks it live and writes the header; Append then tags each text and
 * passes it to Write, which checks the run's share, takes the lock, measures the file and calls
 * DropOldRuns when room is short. The Put result steers Append: count a lost line, cut off a
 * weight for the run, or give up the store. Once m_store is null, Append does nothing.
 */
#include "log/LogFile.h"

#include "log/LogRuns.h"
#include "text/EscapedText.h"

#include <algorithm>
#include <chrono>
#include <random>

namespace qvz {

namespace {

constexpr std::string_view kDetailCut =
    "          (the log is full: this run's requests and replies are no longer logged)";
constexpr std::string_view kEssentialCut =
    "          (the log is full: of this run only its ending is logged from here)";

// In numbers: 1,048,576 bytes for Ending lines, 983,040 for Essential ones and 917,504 for Detail.
// The first gap holds four endings of 16,384 bytes each.
uint64_t FileLimit(LogWeight weight) {
    const uint64_t ending = LogFile::kCapBytes;
    const uint64_t essential = ending - LogFile::kEndingRoomRuns * LogFile::kEndingRoomBytes;
    return weight == LogWeight::Ending      ? ending
           : weight == LogWeight::Essential ? essential
                                            : essential - LogFile::kEssentialRoomBytes;
}

// Within one run's share the limits are 524,288, 507,904 and 458,752 bytes. A run at 458,700 has a
// 100-byte Detail line refused but can still write an Essential one.
uint64_t RunLimit(LogWeight weight) {
    const uint64_t ending = LogFile::kRunCapBytes;
    return weight == LogWeight::Ending      ? ending
           : weight == LogWeight::Essential ? ending - LogFile::kEndingRoomBytes
                                            : ending - LogFile::kEssentialRoomBytes;
}

// At most kMaxLineBytes, cut where a character starts, and saying how much went.
std::string Capped(std::string_view text) {
    if (text.size() <= LogFile::kMaxLineBytes) {
        return std::string(text);
    }
    // The 40 bytes leave room for the note on the cut: 2,000 ASCII bytes keep 984 and report 1,016
    // more. The loop steps back over UTF-8 continuation bytes (10xxxxxx), so no character is
    // split.
    size_t keep = LogFile::kMaxLineBytes - 40;
    while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) {
        --keep;
    }
    return std::string(text.substr(0, keep)) + " ... (cut: " + std::to_string(text.size() - keep) +
           " more bytes)";
}

uint32_t DrawTag() {
    std::random_device device;
    const auto now =
        static_cast<uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count());
    uint32_t tag = device() ^ static_cast<uint32_t>(now) ^ static_cast<uint32_t>(now >> 32);
    return tag;
}

} // namespace

bool LogFile::Open(std::unique_ptr<ILogStore> store, std::string_view header) {
    Close();
    if (!store) {
        return false;
    }
    m_store = std::move(store);
    m_runBytes = 0;
    m_lockedOut = 0;
    m_detailCut = false;
    m_essentialCut = false;
    m_tagValue = DrawTag();
    for (int tries = 0; tries < 8 && m_store->IsLive(m_tagValue); ++tries) {
        m_tagValue = DrawTag();
    }
    m_tag = RunTagText(m_tagValue);
    m_store->MarkLive(m_tagValue); // without it, other runs may take this one for ended
    const std::string text = Capped(std::string(kRunMarker) + m_tag + " " + EscapeText(header));
    // Unlike a later line, a header that finds the log locked ends logging for this run: KeepRuns
    // would drop lines without a header once the run had ended.
    if (Write(text + "\n", LogWeight::Ending) != Put::Written) {
        GiveUp();
        return false;
    }
    return true;
}

std::string LogFile::Line(std::string_view text) const {
    // Lines come escaped; one that does not is escaped here, so that none can start a line
    // of its own or act on a terminal.
    const std::string safe = HasNoControls(text) ? std::string(text) : EscapeText(text);
    // The tag counts towards the cap and the line end does not: eleven bytes of prefix leave 1,013
    // for the text, and a cut line still ends in its own LF.
    return Capped(m_tag + " " + safe) + "\n";
}

void LogFile::Append(std::string_view line, LogWeight weight) {
    if (!Writing() || (weight == LogWeight::Detail && m_detailCut) ||
        (weight != LogWeight::Ending && m_essentialCut)) {
        return;
    }
    // The gap is reported ahead of the next line tried, and the count stays until that note is
    // written.
    if (m_lockedOut > 0) {
        const std::string note = Line("          (" + std::to_string(m_lockedOut) +
                                      " lines not logged: another run held the log)");
        if (Write(note, LogWeight::Essential) == Put::Written) {
            m_lockedOut = 0;
        }
    }
    switch (Write(Line(line), weight)) {
    case Put::Written:
        return;
    case Put::Locked:
        ++m_lockedOut;
        return;
    case Put::Failed:
        GiveUp();
        return;
    case Put::Refused:
        break;
    }
    // The file or the run's share is full for lines of this weight: say so once, in the room
    // kept for weightier lines.
    if (weight == LogWeight::Detail && !m_detailCut) {
        m_detailCut = true;
        if (Write(Line(kDetailCut), LogWeight::Essential) == Put::Written) {
            return;
        }
    }
    if (weight != LogWeight::Ending && !m_essentialCut) {
        m_detailCut = true;
        m_essentialCut = true;
        Write(Line(kEssentialCut), LogWeight::Ending);
    }
}

LogFile::Put LogFile::Write(const std::string& text, LogWeight weight) {
    const uint64_t bytes = text.size();
    if (m_runBytes + bytes > RunLimit(weight)) {
        return Put::Refused; // decided before anything is dropped for it
    }
    if (!m_store->Lock()) {
        return Put::Locked;
    }
    Put result = Put::Written;
    uint64_t size = 0;
    // DropOldRuns lowers size through its reference, so the branch after it tests the file as the
    // drop left it; live runs can still leave it too full. Each path runs on to Unlock.
    if (!m_store->Size(size)) {
        result = Put::Failed;
    } else if (size + bytes > FileLimit(weight) && !DropOldRuns(size, bytes, FileLimit(weight))) {
        result = Put::Failed;
    } else if (size + bytes > FileLimit(weight)) {
        result = Put::Refused;
    } else if (!m_store->WriteAt(size, text.data(), text.size())) {
        m_store->Truncate(size); // no half line stays behind
        result = Put::Failed;
    } else {
        m_runBytes += bytes;
    }
    m_store->Unlock();
    return result;
}

bool LogFile::DropOldRuns(uint64_t& size, uint64_t need, uint64_t limit) {
    const uint64_t tailStart = size > kCapBytes ? size - kCapBytes : 0;
    std::string tail(static_cast<size_t>(size - tailStart), '\0');
    if (!m_store->ReadAt(tailStart, tail.data(), tail.size())) {
        return false;
    }
    RunsToKeep rules;
    rules.ownTag = m_tagValue;
    rules.isLive = [this](uint32_t tag) { return m_store->IsLive(tag); };
    // Room for this line and some of the run's next ones, within its share.
    const uint64_t shareLeft = kRunCapBytes - std::min(kRunCapBytes, m_runBytes + need);
    // If this line brings the run to 500,000 bytes, the slack is 24,288 instead of 65,536, so no
    // older run goes for room this run cannot use.
    rules.needBytes = need + std::min(kDropSlackBytes, shareLeft);
    rules.limitBytes = limit;
    const std::string kept = KeepRuns(tail, tailStart > 0, rules);
    if (tailStart == 0 && kept.size() == tail.size()) {
        return true; // nothing of it can go
    }
    // The kept text is never longer than the file: it overwrites the start, and the truncation
    // then removes the old bytes behind it.
    if (!m_store->WriteAt(0, kept.data(), kept.size()) || !m_store->Truncate(kept.size())) {
        return false;
    }
    size = kept.size();
    return true;
}

void LogFile::GiveUp() {
    m_store.reset();
}

void LogFile::Close() {
    m_store.reset();
}

} // namespace qvz
