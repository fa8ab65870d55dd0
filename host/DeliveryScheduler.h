#pragma once

#include <cstdint>
#include <functional>

namespace qvz {

// The driver side's clock: where virtual ports run their deliveries. The simulation host
// implements it on its virtual clock; a driver thread implements it in real time.
class IDeliveryScheduler {
public:
    virtual ~IDeliveryScheduler() = default;
    virtual uint32_t NowMs() = 0;
    // Runs `action` on the driver's side at NowMs() + delayMs. Actions due at the same time run
    // in the order they were scheduled.
    virtual void Schedule(uint32_t delayMs, std::function<void()> action) = 0;
    // Keeps the calling thread this long inside a platform call that blocks (a send that
    // returns once its bytes have gone); the driver's actions go on meanwhile.
    virtual void Hold(uint32_t ms) = 0;
};

} // namespace qvz
