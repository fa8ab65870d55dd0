/*
 * Appends one-line records to a size-capped text file, flushing each one, and makes room by
 * rewriting the file without its oldest runs. Open measures what is already there, counts it as
 * older runs and appends the header; Append then checks each line against its limit before Write
 * puts it out. The tracked size and the current run's offset drive both the limit checks and the
 * trimming, so they must match the file on disk. After a failure m_writing is false and appends do
 * nothing until another Open succeeds.
 */
#include "log/LogFile.h"

#include <iterator>
#include <vector>

namespace qvz {

namespace {

constexpr std::string_view kDetailCut =
    "          (the log is full: this run's requests and replies are no longer logged)";

// Where each run of `text` starts: the lines that begin with the run marker.
std::vector<size_t> RunStarts(const std::string& text) {
    std::vector<size_t> starts;
    for (size_t at = 0; at < text.size();) {
        // A marker in the middle of a line does not count: "=== a\nx\n=== b\n" gives 0 and 8.
        if (text.compare(at, LogFile::kRunMarker.size(), LogFile::kRunMarker) == 0) {
            starts.push_back(at);
        }
        const size_t lineEnd = text.find('\n', at);
        if (lineEnd == std::string::npos) {
            break;
        }
        at = lineEnd + 1;
    }
    return starts;
}

} // namespace

bool LogFile::Open(const std::filesystem::path& path, const std::string& header) {
    Close();
    m_path = path;
    m_sizeBytes = 0;
    m_runStartBytes = 0;
    m_detailCut = false;
    try {
        std::error_code ec;
        if (path.has_parent_path()) {
            std::filesystem::create_directories(path.parent_path(), ec);
        }
        const uintmax_t size = std::filesystem::file_size(path, ec);
        if (!ec) {
            m_sizeBytes = size;
        }
        m_out.open(path, std::ios::binary | std::ios::app);
        if (!m_out) {
            GiveUp();
            return false;
        }
        m_writing = true;
        // Set before the header goes out, so that everything already in the file counts as older
        // runs and even the header can trigger a drop.
        m_runStartBytes = m_sizeBytes;
        Append(header);
    } catch (...) {
        GiveUp();
    }
    return m_writing;
}

void LogFile::Append(std::string_view line, LogWeight weight) {
    if (!m_writing) {
        return;
    }
    try {
        const uint64_t lineBytes = line.size() + 1;
        // Detail lines stop at 983040 bytes and essential ones at 1048576. From 983000 bytes, a
        // detail line of 39 characters plus its line end still fits, one of 40 does not.
        const uint64_t limit =
            weight == LogWeight::Detail ? kCapBytes - kEssentialReserveBytes : kCapBytes;
        // With no older run in front of this one, a drop would free nothing.
        if (m_sizeBytes + lineBytes > limit && m_runStartBytes > 0) {
            DropOldestRuns();
        }
        if (!m_writing) {
            return;
        }
        if (m_sizeBytes + lineBytes <= limit) {
            Write(line);
        } else if (weight == LogWeight::Detail && !m_detailCut) {
            // This run alone fills the file: say once that its details end here.
            m_detailCut = true;
            if (m_sizeBytes + kDetailCut.size() + 1 <= kCapBytes) {
                Write(kDetailCut);
            }
        }
    } catch (...) {
        GiveUp();
    }
}

bool LogFile::Write(std::string_view line) {
    std::string text(line);
    for (char& c : text) {
        if (c == '\n' || c == '\r') {
            c = ' '; // a line break would start a line the run markers do not know
        }
    }
    text.push_back('\n');
    m_out.write(text.data(), static_cast<std::streamsize>(text.size()));
    m_out.flush(); // what was logged survives the program
    if (!m_out) {
        GiveUp();
        return false;
    }
    m_sizeBytes += text.size();
    return true;
}

void LogFile::DropOldestRuns() {
    m_out.close();
    std::string all;
    {
        std::ifstream in(m_path, std::ios::binary);
        all.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad() || all.size() != m_sizeBytes) {
            GiveUp(); // not the file this run has been writing
            return;
        }
    }
    const std::string_view older(all.data(), m_runStartBytes);
    const uint64_t currentBytes = all.size() - m_runStartBytes;
    // Keep the newest older runs that fit, with this one, into half the cap: the next drop
    // is then far off.
    size_t keepFrom = older.size();
    if (currentBytes < kCapBytes / 2) {
        const std::vector<size_t> starts = RunStarts(std::string(older));
        // With 100 KiB in this run and older runs of 300 and then 200 KiB, the newer one makes 300
        // KiB and stays; the older would make 600, above 512, and goes.
        for (auto it = starts.rbegin(); it != starts.rend(); ++it) {
            if (older.size() - *it + currentBytes > kCapBytes / 2) {
                break;
            }
            keepFrom = *it;
        }
    }
    {
        std::ofstream out(m_path, std::ios::binary | std::ios::trunc);
        out.write(all.data() + keepFrom, static_cast<std::streamsize>(all.size() - keepFrom));
        // Closed before the test because the last bytes may fail only when they are flushed.
        out.close();
        if (!out) {
            GiveUp();
            return;
        }
    }
    m_sizeBytes = all.size() - keepFrom;
    m_runStartBytes -= keepFrom;
    m_out.open(m_path, std::ios::binary | std::ios::app);
    if (!m_out) {
        GiveUp();
    }
}

void LogFile::GiveUp() {
    m_writing = false;
    if (m_out.is_open()) {
        m_out.close();
    }
    m_out.clear();
}

void LogFile::Close() {
    if (m_out.is_open()) {
        m_out.close();
    }
    m_out.clear();
    m_writing = false;
}

} // namespace qvz
