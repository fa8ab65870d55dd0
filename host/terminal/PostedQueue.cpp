#include "host/terminal/PostedQueue.h"

#include <fcntl.h>
#include <unistd.h>

namespace qvz {

PostedQueue::PostedQueue() {
    int fds[2];
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
        m_wakeRead = fds[0];
        m_wakeWrite = fds[1];
    }
}

PostedQueue::~PostedQueue() {
    if (m_wakeRead >= 0) {
        close(m_wakeRead);
    }
    if (m_wakeWrite >= 0) {
        close(m_wakeWrite);
    }
}

void PostedQueue::Open() {
    std::lock_guard lock(m_mutex);
    m_open = true;
}

void PostedQueue::Close() {
    std::lock_guard lock(m_mutex);
    m_open = false;
    m_messages.clear();
}

bool PostedQueue::Post(const PostedMessage& message) {
    {
        std::lock_guard lock(m_mutex);
        if (!m_open) {
            return false;
        }
        m_messages.push_back(message);
    }
    // A full pipe already wakes the loop, so a refused write loses nothing.
    const char byte = 1;
    const ssize_t written = write(m_wakeWrite, &byte, 1);
    (void)written;
    return true;
}

std::optional<PostedMessage> PostedQueue::Take() {
    std::lock_guard lock(m_mutex);
    if (m_messages.empty()) {
        return std::nullopt;
    }
    PostedMessage message = m_messages.front();
    m_messages.pop_front();
    return message;
}

bool PostedQueue::Empty() const {
    std::lock_guard lock(m_mutex);
    return m_messages.empty();
}

void PostedQueue::DrainWake() {
    char buffer[256];
    while (read(m_wakeRead, buffer, sizeof buffer) > 0) {
    }
}

} // namespace qvz
