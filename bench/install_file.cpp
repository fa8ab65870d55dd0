/*
 * Composes an update script around the given block size, packs it with the image into a container
 * in memory, then writes that container out in one call.
 */
#include "bench/install_file.h"

#include "datafile/ContainerWriter.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace qvz {

uint64_t WriteInstallFile(const std::filesystem::path& dir, const std::vector<uint8_t>& image,
                          uint32_t blockBytes) {
    char block[16];
    // Bare uppercase hexadecimal: 65536 becomes "10000". A 32-bit value needs at most eight
    // digits, so the buffer cannot truncate it.
    std::snprintf(block, sizeof block, "%X", blockBytes);
    const std::string script = std::string("SET_UPDATE_MODE_ON\r\nUP_BAUDRATE\r\n"
                                           "SET_UPDATE_DEVICE,1,MAIN\r\n"
                                           "OPEN_DATA_FILE,0,image\r\n"
                                           "UPDATE_DEVICE,0,") +
                               block + ",0\r\nRESET_BAUDRATE\r\nSET_UPDATE_MODE_OFF";
    std::vector<uint8_t> file;
    {
        // The inner scope destroys the entries before the file is written.
        std::vector<StoredEntry> entries;
        entries.push_back({"image", image});
        file = BuildDataFile(script, entries);
    }
    // Returning before the stream opens leaves an existing file untouched.
    if (file.empty()) {
        return 0;
    }
    std::ofstream out(dir / "NV1X.qvz", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()),
              static_cast<std::streamsize>(file.size()));
    return out ? file.size() : 0;
}

} // namespace qvz
