#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qvz {

// Writes `bytes` as `path` by way of a new file in the same folder, renamed over it: a reader
// never finds half a file, and whatever stands at `path` (a link someone planted among them)
// is replaced, never written through. False with `error` (naming the file and why) otherwise,
// and nothing left behind.
bool ReplaceFile(const std::filesystem::path& path, std::string_view bytes, std::string& error);

// The same for a file written as it goes (a transcript of any length): the new file is made
// by Open, grows with each Write, and Commit renames it over `path`. Until then a reader finds
// what stood there; not committed, the new file is removed.
class ReplacingFile {
public:
    explicit ReplacingFile(std::filesystem::path path);
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // False with Error() when the new file cannot be made.
    bool Open();
    // A failure is kept for Commit to report.
    void Write(std::string_view bytes);
    // False with Error() when anything written did not reach the file, or the rename failed.
    bool Commit();
    const std::string& Error() const { return m_error; }

private:
    bool Flush();
    void Fail(const std::string& what, int error);

    std::filesystem::path m_path;
    std::string m_temporary;
    int m_fd = -1;
    std::string m_buffer;
    std::string m_error;
    bool m_failed = false;
};

} // namespace qvz
