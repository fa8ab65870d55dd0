#pragma once

#include "app/RunEnding.h"
#include "datafile/Container.h"
#include "engine/EngineEvents.h"
#include "engine/EngineTypes.h"
#include "engine/ReplyAssembler.h"
#include "engine/ScriptReader.h"
#include "engine/ScriptText.h"
#include "host/Host.h"
#include "log/InstallLog.h"

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvz {

class CMidiCtrl;
class IMidiServices;

// A USB device that keeps re-enumerating would otherwise restart the Update mode on wait for
// ever while every close is refused.
inline constexpr uint32_t kMaxReconnects = 8;

inline constexpr const char* kProgramTitle = "QVZ Installer Ver. 1.20";

// The installer window and the install engine. The members are public in the manner of a
// framework dialog: the engine's parts and the tests reach them directly. Handlers live in the
// files of the subsystem that owns them (app/, engine/, datafile/), named below; which event
// leads to which is tabled beside the message map in engine/EventMap.cpp.
class CInstallerDlg : public IDialogClient {
public:
    CInstallerDlg(IHost& host, IMidiServices& midi);
    ~CInstallerDlg() override;
    CInstallerDlg(const CInstallerDlg&) = delete;
    CInstallerDlg& operator=(const CInstallerDlg&) = delete;

    // --- IDialogClient (app/InstallerDlg.cpp) ---
    bool OnInitDialog() override;
    // The window's texts in the language of m_langId.
    void LoadMessageTexts();
    void OnCommand(uint32_t id) override; // the message map (engine/EventMap.cpp)
    void OnTimer(uint32_t id) override;
    int OnDeviceChange(uint32_t eventType, uintptr_t data) override;
    void OnDestroy() override;
    void OnOK();
    void OnCancel();
    void CloseBeforeStart();

    // --- Window operations offered to the engine (app/InstallerDlg.cpp; the ports' drop and
    // reopen and Reconnect in app/Reconnect.cpp; the bars in app/ProgressBars.cpp) ---
    void SetStatus(const char* text);
    void SetStatus(const std::string& text) { SetStatus(text.c_str()); }
    void EnableClose();
    void DisableClose();
    void ShowScriptError(); // "Script Error.", then the run stops (StopRun)
    void StopWithBox(const std::string& text, RunEnding ending);
    void DropPorts(uint8_t flags);
    void LogPortOpens(); // each port's open, for the install log
    void ReopenPorts(uint8_t flags);
    void Reconnect();
    void OnAllBarInit();
    void OnAllBarPos();
    void OnDataBarInit();
    void OnDataBarStep();
    void OnBarsReset();
    int MessageBox(const std::string& text, BoxIcon icon = BoxIcon::Exclamation,
                   BoxButtons buttons = BoxButtons::Ok);

    // --- Events and reply waits: posting (engine/EventPosting.cpp); waits and ticks
    // (engine/ReplyWait.cpp, budgets in engine/WaitBudgets.h); intake and classification
    // (engine/ReplyIntake.cpp); the shared reply steps and the handlers of the run's own replies
    // (engine/ReplyHandlers.cpp); start, completion and time-out (engine/RunLifecycle.cpp) ---
    int PostMain(uint32_t message, uintptr_t wParam, intptr_t lParam);
    int PostEvent(uint32_t id);
    int PostScriptStep();
    void StartWait(uint8_t kind, int ticks);
    void StopWait();
    void StartWaitTimer();
    void StopWaitTimer();
    void OnWaitTick();
    void ReadReplies();
    bool CheckReplyHeader(const uint8_t* reply, size_t length) const;
    void ClassifyReply(const uint8_t* reply, size_t length);
    void StoreModelName(const uint8_t* reply, size_t length);
    void TakeClassifiedReply();          // moves the oldest classified reply into m_replyBuffer
    bool BeginReply(uint8_t kind);       // reply-handler steps 1-2: true when `kind` was awaited
    void FailReply();                    // reply-handler step 4: error box, then WM_CLOSE
    bool ReplyStatusOk() const;          // status byte of the reply in m_replyBuffer is 01
    void PostOrFail(uint32_t nextEvent); // the next step on status 01, else FailReply
    // Hands a request to the output port and logs it with the outcome; true when it went out.
    bool SendRequest(const uint8_t* bytes, size_t length);
    // The Baud rate reset, once, where the run had raised the baud rate (m_baudRaised).
    void ResetBaudIfRaised();
    void OnStart();
    void OnBegin();
    void OnRequestModel();
    void OnModelName();
    void OnAckModeOn();
    void OnAckModeOff();
    void OnAckDevice();
    void OnAckBaudUp();
    void OnAckBaudReset();
    void OnScriptEnd();
    void OnTimedOut();
    void ResetRun();
    // A run is in progress from EV_START to its ending: closing the window is refused and the
    // session's end held back meanwhile. EndRun marks the ending; StopRun is the ending of a
    // run that stops with the window open.
    void BeginRun();
    void EndRun(RunEnding ending);
    void StopRun(RunEnding ending);
    // The program's exit status: the ending of the window (ExitStatusOf).
    int ExitStatus() const;
    void SendModeOnRequest(); // status, 500 ms pause, request, WAIT_MODE_ON

    // --- Data file (datafile/DataFileLoader.cpp) ---
    void OnOpenDataFile();
    uint32_t ReadU32BE();
    bool FindEntry(const std::string& name);
    uint32_t CopyRaw(uint8_t* dst, uint32_t length);
    bool IsCompressed(uint32_t cursor) const;
    uint32_t GetDecodedSize(uint32_t D);
    uint32_t DecodeEntry(uint8_t* dst, uint32_t D);

    // --- Install script: lines, tokens, IF (engine/ScriptInterpreter.cpp); the commands
    // (engine/ScriptCommands.cpp) ---
    void ClearSlots();
    void OnScriptBegin();
    void OnScriptStep();
    void OnAreaSame();
    void OnAreaDiffers();
    int ReadScriptLine();
    int ReadToken(std::string& token);
    bool SkipLine(); // false when the line ended in an LF that no CR precedes
    void CmdKeyword();
    void CmdModeOn();
    void CmdModeOff();
    void CmdBaudUp();
    void CmdBaudReset();
    void CmdModelName();
    void CmdSetDevice();
    void CmdOpenDataFile();
    void CmdAreaCheck();
    // The log's line for a transfer or AREA_CHECK that names a slot with nothing loaded.
    void NoteEmptySlot(const char* command, uint32_t slot);
    uint32_t CurrentLineNumber() const;

    // --- Block transfer (engine/Transfer.cpp); area read and compare (engine/AreaCheck.cpp) ---
    void UpdateBlock();
    void UpdateDevice();
    void UpdateArea();
    void NextBlock();
    int FetchDataByte(int slot);
    void OnAckBlockHeader();
    void OnBlockBegin();
    void OnSendPacket();
    void OnAckPacket();
    void OnResendPacket();
    void OnWriteBlock();
    void OnAckWriteBlock();
    void OnBlockCheck();
    void OnBlockSum();
    void OnAreaRead();
    void OnAreaData();
    void OnAreaCompare();

    // --- Members: window ---
    IHost& m_host;
    IMidiServices& m_midi;
    uint16_t m_langId = 0;
    std::string m_msgConnect, m_msgCloseApps, m_msgDoNotInterrupt, m_msgClickOk;
    std::string m_msgDriverFailed, m_msgLoadFailed, m_msgCompleted, m_msgTimeOut;
    std::string m_statusText;
    std::unique_ptr<uint8_t[]> m_replyBuffer;
    std::unique_ptr<uint8_t[]> m_areaBuffer;
    std::unique_ptr<uint8_t[]> m_packetBuffer;
    std::unique_ptr<CMidiCtrl> m_pMidiCtrl;
    uint8_t m_portsOk = 0;
    uint8_t m_deviceChangePending = 0;
    uint32_t m_reconnects = 0; // reconnects made in this run
    InstallLog m_log;
    std::optional<RunEnding> m_ending;

    // --- Members: engine ---
    int32_t m_receiveEnabled = 0;
    uint8_t m_waitKind = WAIT_NONE;
    int32_t m_waitTicks = 0;
    uint32_t m_waitTimerCount = 0;
    std::string m_modelName;
    uint8_t m_runInProgress = 0;
    // The Baud rate up request has gone out and no Baud rate reset request since: the
    // instrument may have switched even when its reply was lost or said failure.
    uint8_t m_baudRaised = 0;
    ReplyAssembler m_assembler;
    std::deque<std::vector<uint8_t>> m_classifiedReplies; // one per posted reply event
    size_t m_replyLength = 0;                             // bytes of the reply in m_replyBuffer

    // --- Members: data file ---
    std::unique_ptr<uint8_t[]> m_pDataFile;
    uint32_t m_dataFileSize = 0;
    uint32_t m_readCursor = 0;
    uint32_t m_entriesOffset = 0;

    // --- Members: script ---
    std::string m_scriptText;
    uint32_t m_scriptLength = 0;
    uint32_t m_scriptPos = 0;
    ScriptLineScanner m_lineScanner;   // what ReadScriptLine remembers of the line it is in
    uint32_t m_lineStart = 0;          // where the line in progress starts (for the log)
    mutable LineCounter m_lineCounter; // m_lineStart's line number, counted on as lines go
    uint8_t m_ifState = IF_NONE;
    std::string m_keyword;
    uint32_t m_deviceIndex = 0;
    uint32_t m_areaSlot = 0, m_areaOffset = 0, m_areaAddress = 0, m_areaLength = 0;
    uint8_t m_areaReadActive = 0;
    std::array<DataSlot, kSlotCount> m_slots;
    uint64_t m_slotMemoryLimitBytes = kSlotMemoryLimitBytes;

    // --- Members: transfer ---
    std::array<TransferPlan, kSlotCount> m_transferPlan{};
    PacketPlan m_packetPlan;
    int32_t m_curSlot = 0;
    uint32_t m_blockLength = 0;
    uint32_t m_blockSum = 0;
    uint32_t m_transferTotal = 0;
    int32_t m_packetLength = 0;
    uint8_t m_resendBudget = 0;
};

} // namespace qvz
