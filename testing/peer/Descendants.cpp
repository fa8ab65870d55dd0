#include "testing/peer/Descendants.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qvz {

namespace {

std::atomic<bool> g_subreaper{false};

struct DirEntry64 {
    ino64_t ino;
    off64_t off;
    unsigned short reclen;
    unsigned char type;
    char name[1];
};

// A decimal number at `text`; -1 when there is none.
long ParseNumber(const char* text, const char* end) {
    long value = 0;
    bool any = false;
    for (; text < end && *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + (*text - '0');
        any = true;
    }
    return any ? value : -1;
}

// The parent of process `pid` and whether it is a zombie, from /proc/PID/stat.
bool ReadParent(long pid, long& parent, bool& zombie) {
    char path[48] = "/proc/";
    char digits[24];
    int n = 0;
    for (long v = pid; v > 0 && n < 20; v /= 10) {
        digits[n++] = static_cast<char>('0' + v % 10);
    }
    int at = 6;
    while (n > 0) {
        path[at++] = digits[--n];
    }
    const char* tail = "/stat";
    for (int i = 0; tail[i] != '\0'; ++i) {
        path[at++] = tail[i];
    }
    path[at] = '\0';
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    char stat[512];
    const ssize_t got = ::read(fd, stat, sizeof stat);
    ::close(fd);
    if (got <= 0) {
        return false;
    }
    // "PID (COMM) STATE PPID ...": COMM may hold anything, so the last ')' ends it.
    const char* end = stat + got;
    const char* close = nullptr;
    for (const char* c = stat; c < end; ++c) {
        if (*c == ')') {
            close = c;
        }
    }
    if (close == nullptr || end - close < 5) {
        return false;
    }
    zombie = close[2] == 'Z' || close[2] == 'X';
    parent = ParseNumber(close + 4, end);
    return parent >= 0;
}

// Kills this process's living children; how many there were.
int KillChildren() {
    const long self = static_cast<long>(::getpid());
    const int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0) {
        return 0;
    }
    int living = 0;
    alignas(8) char buffer[4096];
    for (;;) {
        const long got = ::syscall(SYS_getdents64, proc, buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        for (long at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const DirEntry64*>(buffer + at);
            at += entry->reclen;
            const char* name = entry->name;
            const char* nameEnd = name;
            while (*nameEnd != '\0') {
                ++nameEnd;
            }
            const long pid = ParseNumber(name, nameEnd);
            long parent = 0;
            bool zombie = false;
            if (pid > 0 && ReadParent(pid, parent, zombie) && parent == self && !zombie) {
                ::kill(static_cast<pid_t>(-pid), SIGKILL);
                ::kill(static_cast<pid_t>(pid), SIGKILL);
                ++living;
            }
        }
    }
    ::close(proc);
    return living;
}

long NowMs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000L + now.tv_nsec / 1000000L;
}

} // namespace

bool BecomeChildSubreaper() {
    const bool done = ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0;
    g_subreaper = done;
    return done;
}

bool IsChildSubreaper() {
    return g_subreaper;
}

void EndDescendants(int limitMs) {
    const long until = NowMs() + limitMs;
    for (;;) {
        const int living = KillChildren();
        bool reaped = false;
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
            reaped = true;
        }
        if (living == 0 && !reaped) {
            return; // no child left, and none of those that died has left one behind
        }
        if (NowMs() >= until) {
            return;
        }
        const timespec pause{0, 1000000};
        ::nanosleep(&pause, nullptr);
    }
}

} // namespace qvz
