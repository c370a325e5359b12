/*
 * Declares the codes for short messages, the table that links each code to its name on the wire,
 * and the functions that encode and render them. A sender passes a code to wire and transmits the
 * string; the receiver gives that string to render, which finds the code through the table. A new
 * code therefore needs an entry in three places that must agree: the enum, the table and the
 * switch in WatchWire::key. If its sentence takes a detail, WatchWire::text must pass that on too.
 */
#pragma once
// Short texts that the phone composes for the watch travel as codes, so that the watch shows them in
// its own interface language: a private-use marker, the code and, for two codes, a free detail.

#include "platform/WireEnum.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace zentrova::watch {

// The order and the numeric values do not reach the wire, which carries the names from
// watchWireTextWire, so reordering the codes leaves texts already sent readable.
enum class WatchWireText {
    monitorOnlyMachine,
    terminalSession,
    serverUnreachable,
    approvalGone,
    sessionGone,
    sendFailed,
    // Its sentence has a place for the detail, as does that of cannotResume; for the other codes a
    // detail is ignored.
    interruptFailed,
    pinnedUnavailable,
    noMachineOrAgent,
    confirmFolderOnPhone,
    newTaskFailed,
    requestIncomplete,
    accountChanged,
    interruptExpired,
    approvalExpired,
    handleOnPhone,
    holdToConfirm,
    settingExpired,
    noWords,
    messageExpired,
    noRecording,
    tooLong,
    // Differs from messageExpired in its advice: the sentence asks the user to dictate again
    // rather than to speak again.
    dictationExpired,
    processing,
    newTaskUnsupported,
    setDefaultUnsupported,
    interruptUnsupported,
    speechUnavailable,
    questionOnPhone,
    planOnPhone,
    openClawOnComputer,
    finishedContinue,
    askedYou,
    cannotResume,
    riskIrreversibleDelete,
    riskOverwritesRemote,
    riskLosesChanges,
    riskAdmin,
    riskConfirmFirst,
    riskPush,
    riskInstalls,
    riskEditsFiles,
    riskNetwork,
    riskRunsOnComputer,
    // The fallback of render for a name it does not know. It also has a name of its own in the
    // table, so it can be sent like the other codes.
    unknownWireCode,
    speechNeedsSetup,
    speechOff,
    // Its sentence is almost the same as that of speechUnavailable, but the two have separate
    // names and separate translation keys. Merging them would leave texts that carry the dropped
    // name without a match.
    speechUnsupported,
    notHeard,
    speechTimeout
};

// Serves both directions: wire asks it for a name and render parses one. The strings are the wire
// format, so after renaming one, a receiver that knows only the former name shows the unknown-code
// sentence. A name must not contain "|", because render ends the code at the first bar.
inline constexpr auto watchWireTextWire = platform::makeWireTable<WatchWireText>(
    std::pair{WatchWireText::monitorOnlyMachine, "monitorOnlyMachine"},
    std::pair{WatchWireText::terminalSession, "terminalSession"},
    std::pair{WatchWireText::serverUnreachable, "serverUnreachable"},
    std::pair{WatchWireText::approvalGone, "approvalGone"},
    std::pair{WatchWireText::sessionGone, "sessionGone"}, std::pair{WatchWireText::sendFailed, "sendFailed"},
    std::pair{WatchWireText::interruptFailed, "interruptFailed"},
    std::pair{WatchWireText::pinnedUnavailable, "pinnedUnavailable"},
    std::pair{WatchWireText::noMachineOrAgent, "noMachineOrAgent"},
    std::pair{WatchWireText::confirmFolderOnPhone, "confirmFolderOnPhone"},
    std::pair{WatchWireText::newTaskFailed, "newTaskFailed"},
    std::pair{WatchWireText::requestIncomplete, "requestIncomplete"},
    std::pair{WatchWireText::accountChanged, "accountChanged"},
    std::pair{WatchWireText::interruptExpired, "interruptExpired"},
    std::pair{WatchWireText::approvalExpired, "approvalExpired"},
    std::pair{WatchWireText::handleOnPhone, "handleOnPhone"},
    std::pair{WatchWireText::holdToConfirm, "holdToConfirm"},
    std::pair{WatchWireText::settingExpired, "settingExpired"}, std::pair{WatchWireText::noWords, "noWords"},
    std::pair{WatchWireText::messageExpired, "messageExpired"},
    std::pair{WatchWireText::noRecording, "noRecording"}, std::pair{WatchWireText::tooLong, "tooLong"},
    std::pair{WatchWireText::dictationExpired, "dictationExpired"},
    std::pair{WatchWireText::processing, "processing"},
    std::pair{WatchWireText::newTaskUnsupported, "newTaskUnsupported"},
    std::pair{WatchWireText::setDefaultUnsupported, "setDefaultUnsupported"},
    std::pair{WatchWireText::interruptUnsupported, "interruptUnsupported"},
    std::pair{WatchWireText::speechUnavailable, "speechUnavailable"},
    std::pair{WatchWireText::questionOnPhone, "questionOnPhone"},
    std::pair{WatchWireText::planOnPhone, "planOnPhone"},
    std::pair{WatchWireText::openClawOnComputer, "openClawOnComputer"},
    std::pair{WatchWireText::finishedContinue, "finishedContinue"},
    std::pair{WatchWireText::askedYou, "askedYou"}, std::pair{WatchWireText::cannotResume, "cannotResume"},
    std::pair{WatchWireText::riskIrreversibleDelete, "riskIrreversibleDelete"},
    std::pair{WatchWireText::riskOverwritesRemote, "riskOverwritesRemote"},
    std::pair{WatchWireText::riskLosesChanges, "riskLosesChanges"},
    std::pair{WatchWireText::riskAdmin, "riskAdmin"},
    std::pair{WatchWireText::riskConfirmFirst, "riskConfirmFirst"},
    std::pair{WatchWireText::riskPush, "riskPush"}, std::pair{WatchWireText::riskInstalls, "riskInstalls"},
    std::pair{WatchWireText::riskEditsFiles, "riskEditsFiles"},
    std::pair{WatchWireText::riskNetwork, "riskNetwork"},
    std::pair{WatchWireText::riskRunsOnComputer, "riskRunsOnComputer"},
    std::pair{WatchWireText::unknownWireCode, "unknownWireCode"},
    std::pair{WatchWireText::speechNeedsSetup, "speechNeedsSetup"},
    std::pair{WatchWireText::speechOff, "speechOff"},
    std::pair{WatchWireText::speechUnsupported, "speechUnsupported"},
    std::pair{WatchWireText::notHeard, "notHeard"}, std::pair{WatchWireText::speechTimeout, "speechTimeout"});

// The functions keep no state. Where nothing has to travel, text can be called directly:
// text(sendFailed) gives the same sentence as render(wire(sendFailed)). The sentinel counts only
// at the very start, so a coded text placed inside a longer string is not recognised and must be
// rendered before it is joined.
struct WatchWire {
    /// U+E000 followed by "wc:" (six bytes in UTF-8).
    static constexpr std::string_view sentinel = "\xEE\x80\x80wc:";

    /// Marker and code.
    static std::string wire(WatchWireText code);
    /// Marker, code, "|" and the detail copied unchanged.
    static std::string wire(WatchWireText code, std::string_view detail);
    /// The code's Chinese text, the key of its localised sentence.
    static std::string_view key(WatchWireText code);
    /// The localised sentence; the detail fills the two format codes (empty when absent).
    static std::string text(WatchWireText code, const std::optional<std::string>& detail = std::nullopt);
    /// A wire text as its sentence (an unknown code as the unknown-code sentence); any other text unchanged.
    static std::string render(std::string_view text);
};

} // namespace zentrova::watch
