#pragma once

#include "midi/virtual/PortModel.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

namespace qvz::test {

// Drives a port model as a face does, on one thread and a clock of its own: carries out its
// effects at once (each notice to `onNotice` and into `notices`, the peers called), and runs
// the deliveries as they come due.
class ModelDriver {
public:
    explicit ModelDriver(CPortModel& model) : m_model(model) {}

    // The peer behind `outPort`; its OnStart actions are carried out.
    void SetPeer(IPeer& peer, int outPort = 0) {
        m_peers[outPort] = &peer;
        std::vector<PeerAction> actions;
        peer.OnStart(now, actions);
        Effects fx;
        m_model.PeerAnswered(outPort, now, true, actions, fx);
        CarryOut(fx);
    }

    void CarryOut(Effects& fx) {
        std::vector<PortStep> steps = std::move(fx.steps);
        fx.steps.clear();
        for (size_t k = 0; k < steps.size(); ++k) {
            const PortStep step = steps[k];
            IPeer* peer = m_peers.count(step.outPort) ? m_peers[step.outPort] : nullptr;
            switch (step.kind) {
            case PortStep::Kind::Notice:
                notices.push_back(step.notice);
                if (onNotice) {
                    onNotice(step.notice);
                }
                break;
            case PortStep::Kind::ToPeer:
                if (peer != nullptr) {
                    std::vector<PeerAction> actions;
                    const bool ok =
                        peer->OnMessage(step.bytes.data(), step.bytes.size(), step.atMs, actions);
                    Effects more;
                    m_model.PeerAnswered(step.outPort, step.atMs, ok, actions, more);
                    steps.insert(steps.end(), more.steps.begin(), more.steps.end());
                }
                break;
            case PortStep::Kind::Delivered:
                if (peer != nullptr) {
                    peer->OnDelivered(step.note, step.atMs);
                }
                break;
            case PortStep::Kind::Lost:
                if (peer != nullptr) {
                    peer->OnLost(step.note, step.atMs);
                }
                break;
            case PortStep::Kind::DeviceChange:
                ++deviceChanges;
                break;
            case PortStep::Kind::Block: { // the call lasts while the driver's side goes on
                const uint64_t from = now;
                RunUntil(step.atMs);
                blocks.emplace_back(from, now);
                Effects more;
                m_model.OutSendGone(step.handle, now, more);
                steps.insert(steps.end(), more.steps.begin(), more.steps.end());
                break;
            }
            }
        }
    }

    // Runs everything due up to `ms`, one round of callbacks after another, then sets the
    // clock to `ms`.
    void RunUntil(uint64_t ms) {
        for (;;) {
            const std::optional<uint64_t> due = m_model.NextDueMs();
            if (!due || *due > ms) {
                break;
            }
            now = std::max(now, *due);
            Effects fx;
            m_model.RunDue(now, fx);
            CarryOut(fx);
        }
        now = std::max(now, ms);
    }

    std::vector<uint32_t> Messages() const {
        std::vector<uint32_t> messages;
        for (const Notice& n : notices) {
            messages.push_back(n.message);
        }
        return messages;
    }

    uint64_t now = 0;
    std::vector<Notice> notices;
    std::function<void(const Notice&)> onNotice;
    int deviceChanges = 0;
    std::vector<std::pair<uint64_t, uint64_t>> blocks; // each blocked call: from, until

private:
    CPortModel& m_model;
    std::map<int, IPeer*> m_peers;
};

} // namespace qvz::test
