#include "midi/KeepAlive.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace qvz {

namespace {

struct Kept {
    std::mutex mutex;
    std::vector<std::pair<const IMidiServices*, std::shared_ptr<void>>> objects;
};

Kept& TheKept() {
    // Never destroyed: a driver may call into these objects until the process ends.
    static auto* kept = new Kept;
    return *kept;
}

} // namespace

void KeepAlive(std::shared_ptr<void> object, const IMidiServices* services) {
    Kept& kept = TheKept();
    const std::lock_guard<std::mutex> lock(kept.mutex);
    kept.objects.emplace_back(services, std::move(object));
}

void ReleaseKept(const IMidiServices* services) {
    std::vector<std::shared_ptr<void>> going;
    {
        Kept& kept = TheKept();
        const std::lock_guard<std::mutex> lock(kept.mutex);
        auto it = std::stable_partition(kept.objects.begin(), kept.objects.end(),
                                        [services](const auto& k) { return k.first != services; });
        for (auto at = it; at != kept.objects.end(); ++at) {
            going.push_back(std::move(at->second));
        }
        kept.objects.erase(it, kept.objects.end());
    }
    // Destroyed without the lock: an object's destructor may end a thread of its own.
}

} // namespace qvz
