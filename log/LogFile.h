#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace qvz {

// What a line is worth when one run alone would fill the file: detail lines (requests and
// replies) give way first, so that the boxes, the time-outs and the ending still fit.
enum class LogWeight : uint8_t { Essential, Detail };

// One text file that every run of the installer appends to, each run a block of lines whose
// first line starts with kRunMarker. The file stays under kCapBytes: when a line would pass
// it, the oldest runs are dropped. Every step is best effort: a file that cannot be written
// is given up without a word, and nothing of it ever reaches the install.
class LogFile {
public:
    static constexpr uint64_t kCapBytes = 1024 * 1024;
    // Room kept for essential lines once a run's detail lines fill the file.
    static constexpr uint64_t kEssentialReserveBytes = 64 * 1024;
    static constexpr std::string_view kRunMarker = "=== ";

    LogFile() = default;
    ~LogFile() { Close(); }
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Opens the file for appending (its folder is created when missing) and starts a run with
    // `header`, which should start with kRunMarker. False when the file cannot be written.
    bool Open(const std::filesystem::path& path, const std::string& header);
    // One line, without its line end.
    void Append(std::string_view line, LogWeight weight = LogWeight::Essential);
    void Close();

    bool Writing() const { return m_writing; }
    uint64_t SizeBytes() const { return m_sizeBytes; }

private:
    bool Write(std::string_view line);
    // Drops the oldest runs so that the older runs and this one take at most half the cap.
    void DropOldestRuns();
    void GiveUp();

    std::filesystem::path m_path;
    std::ofstream m_out;
    bool m_writing = false;
    uint64_t m_sizeBytes = 0;
    uint64_t m_runStartBytes = 0; // where this run's header starts
    bool m_detailCut = false;
};

} // namespace qvz
