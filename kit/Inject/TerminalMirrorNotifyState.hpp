#pragma once
// Whether a computer's terminal mirror is on, and whether it is off because the user chose so;
// sealed to the account's content key under "terminal.notify." + machine id.

#include "platform/JsonFwd.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace zentrova::kit {

struct TerminalNotify {
    static constexpr std::string_view prefix = "terminal.notify.";
    static std::string key(std::string_view machineId) {
        return std::string(prefix) + std::string(machineId);
    }
};

struct TerminalMirrorNotifyState {
    int v = 1;
    bool enabled = false;
    /// Off because the user decided so; false while on or while nobody has decided.
    bool explicitlyOff = false;
    std::int64_t updatedAt = 0;

    TerminalMirrorNotifyState() = default;
    TerminalMirrorNotifyState(bool mirrorOn, bool offByChoice, std::int64_t writtenAt)
        : enabled(mirrorOn)
        , explicitlyOff(offByChoice)
        , updatedAt(writtenAt) {}

    friend bool operator==(const TerminalMirrorNotifyState&, const TerminalMirrorNotifyState&) = default;
};

void to_json(platform::Json& j, const TerminalMirrorNotifyState& v);
/// Strict: all four keys are required.
void from_json(const platform::Json& j, TerminalMirrorNotifyState& v);

} // namespace zentrova::kit
