#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

namespace qvz {

struct PostedMessage {
    uint32_t message = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
};

// The window's posted-message queue. Any thread may post; the user-interface thread takes.
// Every post also writes a byte to a wake pipe, so the loop can sleep in poll() on the pipe,
// the signal pipe and standard input at once.
class PostedQueue {
public:
    PostedQueue();
    ~PostedQueue();
    PostedQueue(const PostedQueue&) = delete;
    PostedQueue& operator=(const PostedQueue&) = delete;

    // Posting is refused (false) while the queue is closed: there is no window to post to.
    void Open();
    // Refuses further posts and drops what waits.
    void Close();
    bool Post(const PostedMessage& message);

    std::optional<PostedMessage> Take();
    bool Empty() const;

    // Readable whenever a post happened since the last DrainWake.
    int WakeFd() const { return m_wakeRead; }
    void DrainWake();

private:
    mutable std::mutex m_mutex;
    std::deque<PostedMessage> m_messages;
    bool m_open = false;
    int m_wakeRead = -1;
    int m_wakeWrite = -1;
};

} // namespace qvz
