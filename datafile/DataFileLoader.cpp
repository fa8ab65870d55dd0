// The dialog's data-file handlers: thin wrappers over the free functions of qvz_datafile.
#include "app/InstallerDlg.h"
#include "app/MessageTexts.h"
#include "datafile/Container.h"
#include "datafile/ModelTable.h"
#include "host/WindowIds.h"

#include <cstdio>
#include <new>

namespace qvz {

namespace {

constexpr const char* kTextNotFound = "Data File is not found.";
constexpr const char* kTextBroken = "Data File is Broken.";

// Size and checksum as the file stores them, and whether they agree: what support asks first.
void LogDataFile(InstallLog& log, const uint8_t* image, uint32_t length, bool agrees) {
    if (length < 4) {
        log.Note("data file: " + std::to_string(length) + " bytes, no checksum");
        return;
    }
    const uint32_t stored = (uint32_t{image[length - 4]} << 24) |
                            (uint32_t{image[length - 3]} << 16) |
                            (uint32_t{image[length - 2]} << 8) | image[length - 1];
    char text[96];
    std::snprintf(text, sizeof text, "data file: %u bytes, checksum %08X %s", length, stored,
                  agrees ? "(agrees)" : "(differs)");
    log.Note(text);
}

// What support needs when no data file fits: whether the model is in the table, the file it
// names, the folder looked in and the data files that are there.
void LogNotFound(InstallLog& log, const std::string& model, const std::string& folder,
                 const std::vector<std::string>& listing) {
    const std::string wanted = ModelDataFileName(model);
    std::string present;
    for (const std::string& name : listing) {
        present += (present.empty() ? "" : ", ") + LogQuoted(name);
    }
    log.Note("data file not found: model " + LogQuoted(model) +
             (wanted.empty() ? " is not in the model table"
                             : " is in the model table, its data file is " + LogQuoted(wanted)) +
             "; *.qvz in " + LogQuoted(folder) + ": " + (present.empty() ? "none" : present));
}

} // namespace

void CInstallerDlg::OnOpenDataFile() {
    SetStatus("Data File Open.");
    m_pDataFile.reset();
    m_dataFileSize = 0;

    // The window closes after the box; the script has not run, so the baud rate is as it was.
    auto failureEnding = [this](const char* text, RunEnding ending) {
        ResetBaudIfRaised();
        MessageBox(text);
        m_scriptPos = 0;
        SetStatus("");
        EndRun(ending);
        PostMain(kMsgClose, 0, 0);
    };

    // On a file system that tells letter case apart the table's spelling may name no file:
    // the file is opened under the name it is listed with, the one the lookup matched.
    std::string listedName;
    const std::vector<std::string> listing = m_host.ListFiles("*.qvz");
    if (FindModelDataFile(m_modelName, listing, &listedName) == 0) {
        LogNotFound(m_log, m_modelName, m_host.WorkingFolder(), listing);
        failureEnding(kTextNotFound, RunEnding::DataFileNotFound);
        return;
    }
    std::string errorText;
    std::unique_ptr<IHostFile> file = m_host.OpenFile(listedName, errorText);
    m_log.Note("data file " + LogQuoted(m_host.FullPath(listedName)));
    if (!file) {
        // The platform's file error; the run stops with the window open.
        StopWithBox(errorText, RunEnding::DataFileUnreadable);
        return;
    }
    const uint64_t length = file->Length();
    if (length > UINT32_MAX) {
        failureEnding(kMsgNoMemory, RunEnding::NoMemory); // sizes and offsets are 32-bit
        return;
    }
    m_dataFileSize = static_cast<uint32_t>(length);
    m_pDataFile.reset(new (std::nothrow) uint8_t[m_dataFileSize]);
    if (!m_pDataFile) {
        failureEnding(kMsgNoMemory, RunEnding::NoMemory);
        return;
    }
    if (!file->Read(m_pDataFile.get(), m_dataFileSize, errorText)) {
        StopWithBox(errorText, RunEnding::DataFileUnreadable);
        return;
    }
    // One pass over the image, which may be megabytes, for the log and the verdict.
    const bool checksumAgrees = VerifyFileChecksum(m_pDataFile.get(), m_dataFileSize);
    LogDataFile(m_log, m_pDataFile.get(), m_dataFileSize, checksumAgrees);
    if (!checksumAgrees) {
        failureEnding(kTextBroken, RunEnding::DataFileBroken);
        return;
    }

    m_readCursor = 0;
    const uint32_t S = ReadU32BE();
    m_entriesOffset = S + 4;
    uint32_t n = 0;
    m_scriptText.clear();
    // A script that cannot lie in the image is refused before its buffer is asked for.
    if (S != 0 && uint64_t{m_readCursor} + S <= m_dataFileSize) {
        std::unique_ptr<uint8_t[]> work(new (std::nothrow) uint8_t[S]);
        if (!work) {
            failureEnding(kMsgNoMemory, RunEnding::NoMemory);
            return;
        }
        n = CopyRaw(work.get(), S);
        if (n != 0) {
            m_scriptText = UnscrambleScript(work.get(), S);
        }
    }
    m_scriptLength = static_cast<uint32_t>(m_scriptText.size());
    m_lineScanner.Forget();
    ClearSlots();
    if (n == 0) {
        failureEnding(kTextBroken, RunEnding::DataFileBroken);
        return;
    }
    file.reset();

    m_scriptPos = 0;
    m_log.Note("script: " + std::to_string(m_scriptLength) + " bytes");
    SetStatus("Data File Open. -> OK!");
    PostEvent(EV_SCRIPT_BEGIN);
    PostEvent(EV_ALL_BAR_INIT);
}

namespace {
DataImage ImageOf(const CInstallerDlg& dlg) {
    return DataImage{dlg.m_pDataFile.get(), dlg.m_dataFileSize, dlg.m_readCursor};
}
} // namespace

uint32_t CInstallerDlg::ReadU32BE() {
    DataImage image = ImageOf(*this);
    const uint32_t value = qvz::ReadU32BE(image);
    m_readCursor = image.cursor;
    return value;
}

bool CInstallerDlg::FindEntry(const std::string& name) {
    DataImage image = ImageOf(*this);
    const bool found = qvz::FindEntry(image, m_entriesOffset, name);
    m_readCursor = image.cursor;
    return found;
}

uint32_t CInstallerDlg::CopyRaw(uint8_t* dst, uint32_t length) {
    DataImage image = ImageOf(*this);
    const uint32_t copied = qvz::CopyRaw(image, dst, length);
    m_readCursor = image.cursor;
    return copied;
}

bool CInstallerDlg::IsCompressed(uint32_t cursor) const {
    return qvz::IsCompressed(ImageOf(*this), cursor);
}

uint32_t CInstallerDlg::GetDecodedSize(uint32_t D) {
    return qvz::GetDecodedSize(ImageOf(*this), D);
}

uint32_t CInstallerDlg::DecodeEntry(uint8_t* dst, uint32_t D) {
    DataImage image = ImageOf(*this);
    const uint32_t cursor = qvz::DecodeEntry(image, dst, D);
    m_readCursor = image.cursor;
    return cursor;
}

} // namespace qvz
