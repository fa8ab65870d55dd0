/*
 * Walks a data file held in memory and builds a printable listing, a one-line verdict and a list
 * of findings. The checksum is compared first, and the script and entries are read only once it
 * agrees. The walk over the entries collects their raw names and data offsets, which are handed to
 * the script check afterwards. Damage to the container's structure ends the walk, while a fault
 * inside one entry only sets a flag, so the entries after it are still listed.
 */
#include "datafile/FileReport.h"
#include "datafile/Container.h"
#include "datafile/ContainerWriter.h"
#include "datafile/Lzss.h"
#include "text/EscapedText.h"

#include <cstdio>
#include <sstream>
#include <string_view>

namespace qvz {

namespace {

// Text past 511 characters is cut off by snprintf. The arguments go through C varargs, so a
// std::string has to be passed as c_str() and each value must have the type its conversion names.
std::string Format(const char* format, auto... args) {
    char text[512];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

// Text of the file as a terminal may be given it; with `lines`, a script's line ends as they
// are meant: LF a new line, the CR in front of it dropped.
std::string Shown(std::string_view text, bool lines) {
    return lines ? EscapeLines(text) : EscapeText(text);
}

constexpr const char* kPastSlotMemory =
    "larger than the 256 MiB the installer's slots may hold: cannot be loaded";
static_assert(kSlotMemoryLimitBytes == uint64_t{256} << 20, "the note names the bound");

// "sound" alone only when nothing was found: a sound container whose script stops the install
// is no file to ship.
std::string SoundVerdict(const std::vector<Finding>& findings) {
    if (findings.empty()) {
        return "sound";
    }
    const std::string count =
        std::to_string(findings.size()) + (findings.size() == 1 ? " warning" : " warnings");
    for (const Finding& f : findings) {
        if (f.kind == "script-error" || f.kind == "load-failure") {
            return "sound container, but the install stops at script line " +
                   std::to_string(f.line) + " (" + count + ")";
        }
    }
    return "sound, " + count;
}

} // namespace

FileReport InspectDataFile(const std::vector<uint8_t>& file, std::string_view fileName) {
    FileReport report;
    report.size = file.size();
    std::ostringstream out;
    // Ends the inspection at any stage: the text gathered in `out` so far becomes the listing, and
    // a copy of the report is returned with `sound` still false.
    const auto damaged = [&](const std::string& what) {
        report.listing = out.str();
        report.verdict = "damaged: " + what;
        return report;
    };
    if (file.size() > UINT32_MAX) {
        return damaged("the file is 4 GiB or larger");
    }
    const uint32_t L = static_cast<uint32_t>(file.size());
    if (L < 4) {
        return damaged(Format("%u bytes, fewer than the 4 of the checksum", L));
    }
    DataImage image{file.data(), L, L - 4};
    const uint32_t stored = ReadU32BE(image);
    uint32_t sum = 0;
    for (uint32_t i = 0; i < L - 4; ++i) {
        sum += file[i];
    }
    report.storedChecksum = stored;
    report.computedChecksum = sum;
    if (sum != stored) {
        out << Format("size %u bytes\n", L);
        return damaged(Format("checksum %08X stored, %08X computed", stored, sum));
    }
    out << Format("size %u bytes, checksum %08X OK\n", L, stored);

    image.cursor = 0;
    const uint32_t S = ReadU32BE(image);
    // Added in 64 bits, so a length near 2^32 cannot wrap past the test. The bound is the end of
    // the file, as in the loader: with L = 20 a script of 16 bytes passes, and the entry loop,
    // starting at 20 with `end` at 16, does not run.
    if (S == 0 || uint64_t{S} + 4 > L) {
        return damaged(Format("script length %u does not fit the file", S));
    }
    report.scriptBytes = S;
    std::string script;
    for (uint32_t k = 0; k < S; ++k) {
        script.push_back(static_cast<char>(~file[4 + k]));
    }
    out << Format("script, %u bytes:\n", S);
    out << Shown(script, true);
    if (!script.empty() && script.back() != '\n') {
        out << '\n';
    }

    std::vector<EntryReport>& entries = report.entries;
    std::vector<EntryName> names;
    // Offsets are kept in 64 bits because stored lengths are added to them before they are tested.
    uint64_t at = uint64_t{S} + 4;
    const uint64_t end = L - 4;
    bool sound = true;
    bool unloadable = false;
    std::string damage;
    while (at < end) {
        if (at + 4 > end) {
            damage = Format("entry at offset %llu has no complete name length",
                            static_cast<unsigned long long>(at));
            break;
        }
        image.cursor = static_cast<uint32_t>(at);
        const uint32_t N = ReadU32BE(image);
        // The cursor now stands behind the name length. The name and the four bytes of the data
        // length must both end before the checksum, so the two reads below need no further test.
        if (image.cursor + uint64_t{N} + 4 > end) {
            damage = Format("entry at offset %llu: name of %u bytes and its data length "
                            "do not fit before the checksum",
                            static_cast<unsigned long long>(at), N);
            break;
        }
        EntryReport info;
        std::string name;
        for (uint32_t k = 0; k < N; ++k) {
            name.push_back(static_cast<char>(~file[image.cursor + k]));
        }
        // Names come from the file: no byte of theirs reaches the terminal or breaks a line.
        info.name = Shown(name, false);
        image.cursor += N;
        info.stored = ReadU32BE(image);
        const uint32_t dataAt = image.cursor;
        // The loader copies up to the end of the file, so data that run into the checksum
        // still load, the checksum's bytes as their last ones.
        if (dataAt + uint64_t{info.stored} > L) {
            damage = Format("entry \"%s\": %u data bytes reach past the end of the file",
                            info.name.c_str(), info.stored);
            break;
        }
        if (dataAt + uint64_t{info.stored} > end) {
            report.findings.push_back(
                {0, "container",
                 Format("entry \"%s\": its last %llu data bytes are the file's checksum; the "
                        "installer loads them as data",
                        info.name.c_str(),
                        static_cast<unsigned long long>(dataAt + uint64_t{info.stored} - end))});
        }
        // The test is given only the image and an offset, not the entry's length, so an entry too
        // short for its header can still count as compressed; the header check below catches that.
        info.compressed = IsCompressed(image, dataAt); // as the installer tests it
        info.expanded = info.stored;
        if (!info.compressed && info.stored > kSlotMemoryLimitBytes) {
            info.note = kPastSlotMemory;
            unloadable = true;
        }
        if (info.compressed) {
            const auto header = ReadCompressedHeader(file.data() + dataAt, info.stored);
            if (!header) {
                info.note = "shorter than its 264-byte header: cannot be loaded";
                info.expanded = 0;
                sound = false;
            } else {
                const uint8_t* stream = file.data() + dataAt + kCompressedHeaderBytes;
                // Cannot go below zero: a header is returned only when the entry holds all 264
                // bytes.
                const uint32_t n = info.stored - kCompressedHeaderBytes;
                // The wide count is needed here, since a size wrapped to 32 bits could slip under
                // the slot limit.
                info.expanded = LzssMeasureWide(stream, n);
                if (info.expanded > kSlotMemoryLimitBytes) {
                    // Not expanded here either: the installer refuses it from its size.
                    info.note = kPastSlotMemory;
                    unloadable = true;
                } else if (header->version != kCompressedHeaderVersion) {
                    // An unfamiliar version is only noted: its size and CRC fields are not
                    // compared, and the entry still counts as sound.
                    info.note = Format("header version %u", header->version);
                } else if (header->expandedSize != info.expanded) {
                    info.note = Format("header says %u bytes", header->expandedSize);
                    sound = false;
                } else if (info.expanded <= UINT32_MAX) {
                    // LzssExpand writes as many bytes as LzssMeasureWide counted, so the buffer is
                    // sized from the measurement, not from the header.
                    std::vector<uint8_t> data(static_cast<size_t>(info.expanded));
                    LzssExpand(stream, n, data.data());
                    const bool crcOk = Crc32(data.data(), data.size()) == header->crc32;
                    info.note = crcOk ? "CRC-32 OK" : "CRC-32 differs from the header";
                    sound = sound && crcOk;
                }
            }
        }
        entries.push_back(info);
        // The script check gets the raw name; the escaped one is for display only.
        names.push_back({name, dataAt});
        at = dataAt + uint64_t{info.stored};
    }
    // The script as the loader takes it out: up to a zero byte, trailing white space gone.
    std::vector<Finding> findings = CheckScript(
        UnscrambleScript(file.data() + 4, S), DataImage{file.data(), L, 0}, S + 4, names, fileName);
    report.findings.insert(report.findings.end(), findings.begin(), findings.end());

    out << Format("entries, %zu:\n", entries.size());
    out << Format("  %-24s %12s  %-10s %12s  %s\n", "name", "stored", "kind", "expanded", "");
    for (const EntryReport& e : entries) {
        out << Format("  %-24s %12u  %-10s %12llu  %s\n", e.name.c_str(), e.stored,
                      e.compressed ? "lzss" : "plain", static_cast<unsigned long long>(e.expanded),
                      e.note.c_str());
    }
    // Structural damage is named first, then entries too large to load, then header mismatches;
    // the table is already written, so each of these verdicts comes with the listed entries.
    if (!damage.empty()) {
        return damaged(damage);
    }
    if (unloadable) {
        return damaged("an entry is larger than the installer's slots may hold");
    }
    if (!sound) {
        return damaged("a compressed entry does not match its header");
    }
    report.listing = out.str();
    report.verdict = SoundVerdict(report.findings);
    report.sound = true;
    return report;
}

} // namespace qvz
