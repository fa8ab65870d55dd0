// The files the tools read: a bound refused from a regular file's size before any of it is
// read, and from a pipe at the first byte past it.
#include "tools/ToolFiles.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace qvz {
namespace {

namespace fs = std::filesystem;

// Reads what a writer thread puts through a pipe of `bytes` bytes, with a bound of `bound`.
std::vector<uint8_t> ReadPipe(size_t bytes, uint64_t bound) {
    ::signal(SIGPIPE, SIG_IGN); // a writer the reader left fails its write instead
    int fds[2];
    if (::pipe(fds) != 0) {
        throw std::runtime_error("no pipe");
    }
    std::thread writer([&] {
        const std::vector<char> chunk(bytes, 'p');
        for (size_t done = 0; done < bytes;) {
            const ssize_t n = ::write(fds[1], chunk.data() + done, bytes - done);
            if (n <= 0) {
                break; // the reader gave up: nothing more to write
            }
            done += static_cast<size_t>(n);
        }
        ::close(fds[1]);
    });
    std::vector<uint8_t> read;
    try {
        read = ReadToolFile("/dev/fd/" + std::to_string(fds[0]), bound);
    } catch (...) {
        ::close(fds[0]); // the writer then fails and ends
        writer.join();
        throw;
    }
    ::close(fds[0]);
    writer.join();
    return read;
}

TEST(ToolFiles, APipeIsReadUpToItsBoundAndRefusedOneBytePast) {
    constexpr uint64_t kBound = 200000; // more than a pipe holds, and than one read takes
    EXPECT_EQ(ReadPipe(kBound, kBound).size(), kBound);
    EXPECT_EQ(ReadPipe(0, kBound).size(), 0u);
    try {
        ReadPipe(kBound + 1, kBound);
        ADD_FAILURE() << "a pipe one byte past the bound was read";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("is larger than 200000 bytes: not read"),
                  std::string::npos)
            << e.what();
    }
}

TEST(ToolFiles, ARegularFileIsRefusedFromItsSize) {
    const fs::path path =
        fs::temp_directory_path() / ("qvz-tool-files-" + std::to_string(getpid()));
    std::ofstream(path, std::ios::binary) << std::string(101, 'f');
    EXPECT_EQ(ReadToolFile(path.string(), 101).size(), 101u);
    EXPECT_THROW(ReadToolFile(path.string(), 100), std::runtime_error);
    fs::remove(path);
}

} // namespace
} // namespace qvz
