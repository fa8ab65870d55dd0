#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace qvz {

// The client callbacks a face is making with its lock released, by handle: a reset or a close
// waits until none of its handle is running, so that no header reaches the client after the
// call returned. Kept under the face's lock, in place, so that a delivery allocates nothing.
class CallbacksInFlight {
public:
    void Begin(uintptr_t handle) {
        auto active = std::find_if(m_active.begin(), m_active.end(),
                                   [handle](const auto& a) { return a.first == handle; });
        if (active == m_active.end()) {
            m_active.emplace_back(handle, 1);
        } else {
            ++active->second;
        }
    }
    // The caller then wakes those waiting for Running(handle) to turn false.
    void End(uintptr_t handle) {
        std::erase_if(m_active, [handle](auto& a) { return a.first == handle && --a.second == 0; });
    }
    bool Running(uintptr_t handle) const {
        return std::any_of(m_active.begin(), m_active.end(),
                           [handle](const auto& a) { return a.first == handle; });
    }

private:
    std::vector<std::pair<uintptr_t, int>> m_active;
};

} // namespace qvz
