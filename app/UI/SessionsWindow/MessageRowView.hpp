#pragma once
// One message of the sessions window's transcript: the user's messages as bubbles on the trailing
// side, the agent's as prose with its code blocks set apart, a delivered file as a chip and a notice
// as an information line. No state and no actions; user and agent texts can be selected.

#include "app/SessionsWindow/SessionWindowMessage.hpp"
#include "app/UI/Kit/MenuBarPalette.hpp"
#include "platform/ui/Views.hpp"

namespace zentrova::app {

struct MessageRowView {
    static constexpr const char* deliveredFileIdentifier = "zentrova.sessions.delivered-file";
    /// The free length a bubble keeps on the leading side, and prose on the trailing side.
    static constexpr double sideClearance = 40;

    SessionWindowMessage message;
    MenuBarPalette palette;

    ui::Node body(const ui::Environment& env) const;
};

} // namespace zentrova::app
