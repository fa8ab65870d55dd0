#pragma once

// Tools run as a person runs them, for the end-to-end tests of the tools in several folders:
// to its end from a shell, or started and waited for.

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace qvz::test {

// A tool started as a person would start it: `args` (the program first), standard input from
// `inputFd` or /dev/null (no one at the keyboard), standard output and error into
// `outputFile`, and the install log and temporary folders in `home` (as XDG_STATE_HOME and
// TMPDIR). -1 when it could not be started.
inline pid_t StartTool(std::vector<std::string> args, const std::filesystem::path& home,
                       const std::string& outputFile, int inputFd = -1) {
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    if (inputFd >= 0) {
        posix_spawn_file_actions_adddup2(&files, inputFd, 0);
    } else {
        posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_addopen(&files, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (entry.rfind("XDG_STATE_HOME=", 0) != 0 && entry.rfind("TMPDIR=", 0) != 0) {
            environment.push_back(entry);
        }
    }
    environment.push_back("XDG_STATE_HOME=" + home.string());
    environment.push_back("TMPDIR=" + (home / "tmp").string());
    std::filesystem::create_directories(home / "tmp");
    std::vector<char*> envp;
    for (std::string& e : environment) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&files);
    return spawned == 0 ? pid : -1;
}

// The child's exit within `limit`; past it the child is killed and reaped, and false.
inline bool WaitForExit(pid_t pid, std::chrono::milliseconds limit, int& status) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            return true;
        }
        if (done < 0) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return false;
}

inline std::string ReadText(const std::filesystem::path& path) {
    std::ostringstream text;
    text << std::ifstream(path, std::ios::binary).rdbuf();
    return text.str();
}

struct ToolRun {
    int status = -1; // the exit status; -1 when the tool did not exit on its own
    std::string out; // standard output
    std::string err; // standard error
};

// Runs `commandLine` through the shell as it stands, standard input from /dev/null, and keeps
// what it printed; `scratch` holds the two captures.
inline ToolRun RunTool(const std::string& commandLine, const std::filesystem::path& scratch) {
    const std::filesystem::path out = scratch / "stdout.txt";
    const std::filesystem::path err = scratch / "stderr.txt";
    const std::string command =
        commandLine + " </dev/null >\"" + out.string() + "\" 2>\"" + err.string() + "\"";
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadText(out), ReadText(err)};
}

} // namespace qvz::test
