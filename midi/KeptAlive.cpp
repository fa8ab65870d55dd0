#include "midi/KeptAlive.h"

#include <mutex>
#include <vector>

namespace qvz {

void KeepAlive(std::shared_ptr<void> object) {
    // Never destroyed: the driver may call into these objects until the process ends.
    static auto* mutex = new std::mutex;
    static auto* kept = new std::vector<std::shared_ptr<void>>;
    const std::lock_guard<std::mutex> lock(*mutex);
    kept->push_back(std::move(object));
}

} // namespace qvz
