#include "host/WildcardMatch.h"

#include "host/sim/SimHost.h"
#include "text/AsciiCase.h"

#include <algorithm>
#include <cerrno>
#include <fstream>

namespace qvz {

namespace {

// The platform's texts for the failures a simulated file can meet.
constexpr const char* kFileNotFound = "The system cannot find the file specified.";
constexpr const char* kAccessDenied = "Access is denied.";
constexpr const char* kOpenFailed = "The system cannot open the device or file specified.";
constexpr const char* kReadPastEnd = "Reached the end of the file.";

class SimFile final : public IHostFile {
public:
    SimFile(std::ifstream in, uint64_t length) : m_in(std::move(in)), m_length(length) {}

    uint64_t Length() override { return m_length; }

    bool Read(uint8_t* dst, uint32_t count, std::string& errorText) override {
        if (count == 0) {
            return true;
        }
        m_in.read(reinterpret_cast<char*>(dst), count);
        // A short read sets the stream's eof and fail bits, and every later read would fail
        // without the clear. The bytes that did arrive stay in dst.
        if (static_cast<uint64_t>(m_in.gcount()) != count) {
            errorText = kReadPastEnd;
            m_in.clear();
            return false;
        }
        return true;
    }

private:
    std::ifstream m_in;
    uint64_t m_length;
};

// A file of a working directory held in memory; the set is kept while the file is open.
class SimMemoryFile final : public IHostFile {
public:
    SimMemoryFile(std::shared_ptr<const SimFiles> files, const std::vector<uint8_t>& bytes)
        : m_files(std::move(files)), m_bytes(bytes) {}

    uint64_t Length() override { return m_bytes.size(); }

    bool Read(uint8_t* dst, uint32_t count, std::string& errorText) override {
        if (count > m_bytes.size() - m_pos) {
            m_pos = m_bytes.size(); // as a read from disk, which takes what is there
            errorText = kReadPastEnd;
            return false;
        }
        std::copy_n(m_bytes.begin() + static_cast<std::ptrdiff_t>(m_pos), count, dst);
        m_pos += count;
        return true;
    }

private:
    std::shared_ptr<const SimFiles> m_files;
    const std::vector<uint8_t>& m_bytes;
    size_t m_pos = 0;
};

// Names of the working directory's regular files, sorted; empty when it cannot be listed.
std::vector<std::string> RegularFiles(const SimHostConfig& config) {
    std::vector<std::string> names;
    if (config.files) {
        for (const auto& [name, bytes] : *config.files) {
            names.push_back(name);
        }
        return names; // a map's keys are sorted
    }
    const std::filesystem::path& dir = config.workDir;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeEc;
        if (it->is_regular_file(typeEc)) {
            names.push_back(it->path().filename().string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

void SimHost::FailOpen(const std::string& name, const std::string& errorText) {
    m_failOpen[ToLowerAscii(name)] = errorText;
}

std::unique_ptr<IHostFile> SimHost::OpenFile(const std::string& name, std::string& errorText) {
    if (auto failure = m_failOpen.find(ToLowerAscii(name)); failure != m_failOpen.end()) {
        errorText = failure->second;
        return nullptr;
    }
    // The installer's platform resolves names without regard to letter case.
    std::string found;
    const std::string wanted = ToLowerAscii(name);
    for (const std::string& candidate : RegularFiles(m_config)) {
        if (candidate == name) {
            found = candidate;
            break;
        }
        if (found.empty() && ToLowerAscii(candidate) == wanted) {
            found = candidate;
        }
    }
    if (found.empty()) {
        errorText = kFileNotFound;
        return nullptr;
    }
    if (m_config.files) {
        return std::make_unique<SimMemoryFile>(m_config.files, m_config.files->at(found));
    }
    const std::filesystem::path path = m_config.workDir / found;
    std::error_code ec;
    const uint64_t length = std::filesystem::file_size(path, ec);
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (ec || !in) {
        errorText = (errno == EACCES || errno == EPERM) ? kAccessDenied : kOpenFailed;
        return nullptr;
    }
    return std::make_unique<SimFile>(std::move(in), length);
}

std::vector<std::string> SimHost::ListFiles(const std::string& pattern) {
    std::vector<std::string> matches;
    for (std::string& name : RegularFiles(m_config)) {
        if (WildcardMatchNoCase(pattern, name)) {
            matches.push_back(std::move(name));
        }
    }
    return matches;
}

} // namespace qvz
