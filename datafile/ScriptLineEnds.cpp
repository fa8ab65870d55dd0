#include "datafile/ScriptLineEnds.h"

namespace qvz {

std::string WithCrLfLineEnds(std::string_view script) {
    std::string out;
    out.reserve(script.size() + script.size() / 16);
    for (size_t i = 0; i < script.size(); ++i) {
        const char c = script[i];
        if (c == '\r' || c == '\n') {
            out += "\r\n";
            if (c == '\r' && i + 1 < script.size() && script[i + 1] == '\n') {
                ++i;
            }
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace qvz
