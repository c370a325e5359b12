#pragma once
// The one phase a port preview screen is in, resolved from its snapshot, and whether the screen keeps
// probing the port while in it.

#include "kit/LocalPreview/LocalPreviewBlock.hpp"
#include "kit/LocalPreview/LocalPreviewSnapshot.hpp"
#include "kit/LocalPreview/LocalShareEnd.hpp"

#include <string>
#include <variant>

namespace zentrova::kit {

struct LocalPreviewPhase {
    struct Checking {
        friend bool operator==(const Checking&, const Checking&) = default;
    };
    struct WaitingForService {
        bool canAskAgent = false;
        bool hasScreenshot = false;
        friend bool operator==(const WaitingForService&, const WaitingForService&) = default;
    };
    struct ReadyToShare {
        friend bool operator==(const ReadyToShare&, const ReadyToShare&) = default;
    };
    struct Sharing {
        friend bool operator==(const Sharing&, const Sharing&) = default;
    };
    struct Live {
        friend bool operator==(const Live&, const Live&) = default;
    };
    struct Paused {
        LocalPreviewBlock block;
        friend bool operator==(const Paused&, const Paused&) = default;
    };
    struct Ended {
        LocalShareEnd end;
        friend bool operator==(const Ended&, const Ended&) = default;
    };
    struct Blocked {
        LocalPreviewBlock block;
        friend bool operator==(const Blocked&, const Blocked&) = default;
    };
    struct Failed {
        std::string message;
        friend bool operator==(const Failed&, const Failed&) = default;
    };
    using Case = std::variant<Checking, WaitingForService, ReadyToShare, Sharing, Live, Paused, Ended,
                              Blocked, Failed>;

    Case value;

    /// The first rule that holds decides: a port that may not be shared, an existing share, a share being
    /// made, a block, an end, a failure text, and last the probe.
    static LocalPreviewPhase resolve(const LocalPreviewSnapshot& snapshot);

    /// Whether the screen probes the port again in this phase.
    bool keepsProbing() const;
    /// Seconds to wait before that probe: 3 while waiting for a server, 5 otherwise.
    double probeInterval() const;

    template <typename T>
    const T* as() const {
        return std::get_if<T>(&value);
    }
    friend bool operator==(const LocalPreviewPhase&, const LocalPreviewPhase&) = default;
};

} // namespace zentrova::kit
