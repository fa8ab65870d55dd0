#pragma once

#include "log/LogFile.h"
#include "log/LogStore.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace qvz {

// What one run of the installer did, as lines of the install log: start time and program,
// the model, the data file, every request with its reply's status and time (never a data
// byte), every box text and answer, time-outs, reconnects and the ending. Each line starts
// with the run's tag and the seconds since the run started. Does nothing until Start has been
// given a file.
class InstallLog {
public:
    // `store` null: no log. `clockMs` is a steady millisecond clock, read for every line.
    void Start(std::unique_ptr<ILogStore> store, std::string_view program,
               std::string_view localTime, std::function<uint32_t()> clockMs);
    void Stop();
    bool Active() const { return m_file.Writing(); }

    // A line of its own; LogWeight::Ending for the lines of the run's ending, whose room is
    // kept to the last.
    void Note(std::string_view text, LogWeight weight = LogWeight::Essential);
    // A request as it leaves, and a reply as its handler takes it (`awaited`: it answers the
    // wait that runs; otherwise it is ignored).
    void Request(const uint8_t* msg, size_t length);
    // A request the port did not take (refused it, or was gone): never logged as sent.
    void RequestNotSent(const uint8_t* msg, size_t length, std::string_view reason);
    void Reply(const uint8_t* msg, size_t length, bool awaited);
    void Box(std::string_view icon, std::string_view text);
    void BoxAnswer(std::string_view answer);
    // The wait of `budgetMs` ran out: names the request that got no answer.
    void TimeOut(uint32_t budgetMs);

    const LogFile& File() const { return m_file; }

private:
    void Line(std::string_view text, LogWeight weight = LogWeight::Essential);
    uint32_t ElapsedMs() const;
    void NoteRequest(const uint8_t* msg, bool sent);

    LogFile m_file;
    std::function<uint32_t()> m_clockMs;
    uint32_t m_startMs = 0;
    std::string m_lastRequest; // the name of the request sent (or not sent) last
    uint32_t m_lastRequestMs = 0;
    bool m_lastRequestSent = true;
};

// A text as one log line shows it: quoted, escaped as EscapeText writes it, its quotes too.
std::string LogQuoted(std::string_view text);

} // namespace qvz
