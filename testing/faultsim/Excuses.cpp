/*
 * Works out whether wrong memory after a run can be put down to faults the protocol cannot see.
 * The transcript's sends are first replayed into a list of requests, each with the device and
 * address block in effect; the place in that list is the message index that taken replies, faults
 * and carried replies refer to. FindExcuses matches the taken replies to deliveries and turns
 * wrong answers and effective faults into address scopes, and AllExcused then tests whether those
 * scopes cover the differences. Stretches are half-open and kept in 64 bits. The pointers
 * AllExcused hands out point into the caller's excuses, which must outlive them.
 */
#include "testing/faultsim/Excuses.h"

#include "protocol/HexText.h"
#include "protocol/Protocol.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

namespace qvz {

namespace {

using Stretch = std::pair<uint64_t, uint64_t>;

// What one request of the installer concerned, as it sent it.
struct SentRequest {
    RequestKind kind = RequestKind::Unknown;
    uint32_t number = 0;
    uint32_t device = 0;          // the device in effect: the last one the installer selected
    uint32_t previousDevice = 0;  // the one before it (the instrument starts on 0)
    std::optional<Stretch> block; // header, packet, write, sum: the block of the last header
    std::optional<Stretch> area;  // area read: the area
    std::vector<Stretch> blocks;  // device: the blocks sent while it was the last selected
};

// Returns [address, address + length), or nothing when the message is too short for either field
// or a field does not read as hex text. The address has eight digits; the length field's width
// varies by request.
std::optional<Stretch> ReadStretch(const std::vector<uint8_t>& msg, size_t lengthAt,
                                   int lengthDigits, size_t addressAt) {
    uint32_t length = 0;
    uint32_t address = 0;
    // Either field may come last, hence the larger of the two ends: a header needs 15 + 8 = 23
    // bytes, an area read 11 + 8 = 19. The test must stand first, as it keeps the two reads inside
    // the message.
    if (msg.size() < std::max<size_t>(lengthAt + lengthDigits, addressAt + 8) ||
        !ReadHexText(msg.data() + lengthAt, lengthDigits, length) ||
        !ReadHexText(msg.data() + addressAt, 8, address)) {
        return std::nullopt;
    }
    // Widened before the addition: address FFFFFFFF with length 1 ends at 100000000 instead of
    // wrapping to 0.
    return Stretch{address, uint64_t{address} + length};
}

// Gives one entry per Send event, those of unknown kind included. Leaving one out would shift the
// places that `send` and `message` values are compared with.
std::vector<SentRequest> SentRequests(const std::vector<SimEvent>& events) {
    std::vector<SentRequest> sent;
    std::array<uint32_t, kRequestKindCount> counts{};
    uint32_t device = 0;
    uint32_t previousDevice = 0;
    std::optional<Stretch> block;
    std::optional<size_t> lastDevice;
    for (const SimEvent& e : events) {
        if (e.kind != SimEventKind::Send) {
            continue;
        }
        SentRequest request;
        request.kind = ClassifyRequest(e.bytes.data(), e.bytes.size());
        request.number = ++counts[static_cast<size_t>(request.kind)];
        // Byte 7 names the device. A message too short to hold it and an end byte leaves the
        // selection as it was. After selecting 1 and then 2, the second request has device 2 and
        // previousDevice 1.
        if (request.kind == RequestKind::Device && e.bytes.size() > 8) {
            previousDevice = device;
            device = e.bytes[7];
            // The place this request gets in the push below. It is an index because a pointer
            // would not survive the growth of the vector.
            lastDevice = sent.size();
        } else if (request.kind == RequestKind::Header) {
            // A header that cannot be read clears the block, so the packets after it have no
            // stretch rather than that of an earlier header.
            block = ReadStretch(e.bytes, 15, 8, 7);
            // Blocks sent before the first device request belong to no selection and are noted
            // under none.
            if (block && lastDevice) {
                sent[*lastDevice].blocks.push_back(*block);
            }
        } else if (request.kind == RequestKind::Area) {
            request.area = ReadStretch(e.bytes, 7, 4, 11);
        }
        if (request.kind == RequestKind::Header || request.kind == RequestKind::Packet ||
            request.kind == RequestKind::Write || request.kind == RequestKind::Sum) {
            request.block = block;
        }
        // Set after the branches above, so a device request carries the device it selects itself.
        request.device = device;
        request.previousDevice = previousDevice;
        sent.push_back(std::move(request));
    }
    return sent;
}

// The addresses a request's damage or a reply taken wrongly for it may leave wrong.
std::vector<Scope> ScopesOf(const SentRequest& request, int otherDevice = -1) {
    // Stays empty for a request that concerns no addresses; both callers then make no excuse.
    std::vector<Scope> scopes;
    if (request.kind == RequestKind::Device) {
        // The blocks under it went to the device the instrument was given instead, or, when
        // it refused the request unseen, stayed with the one it had.
        const std::vector<uint32_t> devices = {request.device,
                                               otherDevice >= 0 ? static_cast<uint32_t>(otherDevice)
                                                                : request.previousDevice};
        // Both devices get the scope: the intended one lacks the data and the other one received
        // it. A block 1000-1080 meant for device 2 but sent while the instrument was on 3 gives
        // that stretch on 2 and on 3.
        for (const uint32_t device : devices) {
            for (const Stretch& block : request.blocks) {
                scopes.push_back({device, block.first, block.second});
            }
        }
    } else if (request.block) {
        scopes.push_back({request.device, request.block->first, request.block->second});
    } else if (request.area) {
        scopes.push_back({request.device, request.area->first, request.area->second});
    }
    return scopes;
}

std::string Named(const SentRequest& request) {
    return std::string(RequestKindName(request.kind)) + "#" + std::to_string(request.number);
}

// Which delivered reply each taken one was: the first delivery that reached the port at or
// after the input buffer that completed it (a split delivery is noted at its last buffer),
// and in it the first reply of the same kind not yet matched.
class DeliveredReplies {
public:
    // Keeps a reference to the deliveries, so they must outlive this object and keep their size.
    explicit DeliveredReplies(const std::vector<FaultyCable::Delivery>& deliveries)
        : m_deliveries(deliveries), m_used(deliveries.size()) {
        for (size_t k = 0; k < deliveries.size(); ++k) {
            m_used[k].assign(deliveries[k].replies.size(), false);
        }
    }

    // Marks the reply it returns as used, so the taken replies must be passed in the order they
    // were taken. With a reply twice in one buffer, the first call gets the first copy and the
    // next call the second.
    const FaultyCable::Carried* Find(const TakenReply& taken) {
        if (taken.bytes.size() < 7) {
            return nullptr;
        }
        for (size_t k = 0; k < m_deliveries.size(); ++k) {
            const FaultyCable::Delivery& delivery = m_deliveries[k];
            // With deliveries at records 4 and 9 and a reply completed at buffer 6, the search
            // begins at the one at 9.
            if (delivery.lost || delivery.record < taken.receive) {
                continue;
            }
            for (size_t r = 0; r < delivery.replies.size(); ++r) {
                const FaultyCable::Carried& carried = delivery.replies[r];
                if (!m_used[k][r] && carried.command == taken.bytes[5] &&
                    carried.subCommand == taken.bytes[6]) {
                    m_used[k][r] = true;
                    return &carried;
                }
            }
            // Only the first delivery that qualifies is searched. A reply not found there counts
            // as unmatched and is not looked for in a later buffer.
            return nullptr;
        }
        return nullptr;
    }

private:
    const std::vector<FaultyCable::Delivery>& m_deliveries;
    std::vector<std::vector<bool>> m_used;
};

} // namespace

std::vector<Excuse> FindExcuses(const std::vector<SimEvent>& events, const Intake& intake,
                                const std::vector<AppliedFault>& faults,
                                const std::vector<FaultyCable::Delivery>& deliveries) {
    const std::vector<SentRequest> sent = SentRequests(events);
    std::vector<Excuse> excuses;

    // Which requests had their own answer taken, and which took another reply.
    std::vector<bool> answerTaken(sent.size(), false);
    DeliveredReplies delivered(deliveries);
    for (const TakenReply& taken : intake.taken) {
        if (taken.send >= sent.size()) {
            continue;
        }
        const FaultyCable::Carried* carried = delivered.Find(taken);
        // A repeated copy carries the message index of the request it answers, so it also counts
        // as that request's own answer.
        if (carried != nullptr && carried->genuine && carried->message == taken.send) {
            answerTaken[taken.send] = true;
            continue;
        }
        const SentRequest& request = sent[taken.send];
        // This wording stays only when no delivered reply could be matched.
        std::string what = "not its answer";
        if (carried != nullptr && carried->genuine && carried->message < sent.size()) {
            what = "the answer to " + Named(sent[carried->message]) + " (" +
                   std::string(FaultKindName(carried->cause)) + ")";
        } else if (carried != nullptr) {
            what = "a foreign reply";
        }
        std::vector<Scope> scopes = ScopesOf(request);
        if (!scopes.empty()) {
            excuses.push_back({Blind::StaleReply,
                               std::to_string(taken.t) + " ms " + Named(request) + " took " + what +
                                   " [" + std::string(BlindName(Blind::StaleReply)) + "]",
                               std::move(scopes)});
        }
    }

    for (const AppliedFault& fault : faults) {
        // Also skips faults applied before the first message: their kNoMessage is the largest
        // size_t.
        if (fault.message >= sent.size()) {
            continue;
        }
        const SentRequest& request = sent[fault.message];
        bool tookEffect = false;
        switch (fault.blind) {
        case Blind::DeviceRequest:
            tookEffect = true; // the instrument selected another device
            break;
        // These matter only if the installer took the request's own answer. When that answer was
        // dropped or never read, the damage had no effect on the run.
        case Blind::AreaRequest:
        case Blind::ReplyStatus:
        case Blind::AreaTopBits:
            tookEffect = answerTaken[fault.message];
            break;
        case Blind::None:
        case Blind::StaleReply: // the installer's own intake says which were taken
            break;
        }
        // The device is -1 except for a damaged device request; ScopesOf then falls back to the
        // device selected before.
        std::vector<Scope> scopes = ScopesOf(request, fault.device);
        if (tookEffect && !scopes.empty()) {
            excuses.push_back({fault.blind, DescribeFault(fault), std::move(scopes)});
        }
    }
    return excuses;
}

// Each difference must be covered from begin to end by the joined scopes on its device; several
// excuses may share the work.
bool AllExcused(const std::vector<MemoryDifference>& differences,
                const std::vector<Excuse>& excuses, std::vector<const Excuse*>& used) {
    used.clear();
    bool all = true;
    for (const MemoryDifference& difference : differences) {
        std::vector<std::pair<Stretch, const Excuse*>> covering;
        for (const Excuse& excuse : excuses) {
            for (const Scope& scope : excuse.scopes) {
                // Overlap of half-open stretches: a scope ending at 100 does not touch a
                // difference beginning at 100.
                if (scope.device == difference.device && scope.begin < difference.end &&
                    scope.end > difference.begin) {
                    covering.push_back({{scope.begin, scope.end}, &excuse});
                }
            }
        }
        std::sort(covering.begin(), covering.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        // The sweep needs the order by begin. For a difference 100-180, scopes 0F0-140 and 130-200
        // move the reach to 140 and then 200, which covers it. Had the second begun at 141, the
        // byte at 140 would stay uncovered.
        uint64_t reach = difference.begin;
        for (const auto& [stretch, excuse] : covering) {
            // Later scopes begin no earlier, so none can close this gap. Those behind it are not
            // added to `used` for this difference.
            if (stretch.first > reach) {
                break;
            }
            reach = std::max(reach, stretch.second);
            if (std::find(used.begin(), used.end(), excuse) == used.end()) {
                used.push_back(excuse);
            }
        }
        // Without a scope the reach stays at begin, which fails for a difference that is not
        // empty. The loop goes on after a failure so that `used` is filled from the remaining
        // differences too.
        all = all && reach >= difference.end;
    }
    return all;
}

} // namespace qvz
