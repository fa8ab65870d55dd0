#pragma once

#include "host/Host.h"
#include "host/WindowIds.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace qvz::test {

// A pipe standing in for standard input: the test writes the answers, or closes it for the
// end of input.
class InputPipe {
public:
    InputPipe() {
        int fds[2];
        // If no pipe can be made, both ends stay at -1 and the destructor closes nothing.
        if (pipe(fds) == 0) {
            m_read = fds[0];
            m_write = fds[1];
        }
    }
    ~InputPipe() {
        CloseWriter();
        if (m_read >= 0) {
            close(m_read);
        }
    }
    // A copy would close the same descriptors a second time.
    InputPipe(const InputPipe&) = delete;
    InputPipe& operator=(const InputPipe&) = delete;

    // The pipe keeps ownership: callers must not close this descriptor.
    int ReadFd() const { return m_read; }
    void Write(const std::string& text) {
        // Blocks once the pipe's buffer is full, so a test that writes and reads in one thread
        // must keep its text below that size.
        const ssize_t written = write(m_write, text.data(), text.size());
        (void)written;
    }
    void CloseWriter() {
        if (m_write >= 0) {
            close(m_write);
            // Makes a second call harmless; the destructor calls this again, when the number may
            // already belong to another open file.
            m_write = -1;
        }
    }

private:
    int m_read = -1;
    int m_write = -1;
};

} // namespace qvz::test
