/*
 * Condenses a full account snapshot into the small record the watch shows, and picks the last
 * reply to read there. The build filters machines and sessions first, takes the counts from the
 * widget builder, then makes the cards, the session rows and finally the voice target from those
 * same rows. Commands, questions, titles and last messages pass through the privacy sanitiser, and
 * fixed notes travel as wire codes that become words when rendered. The working lists point into
 * the caller's snapshot, while the returned record holds items of its own.
 */
#include "widgets/WatchSnapshotBuilder.hpp"

#include "domain/StatusDerivation.hpp"
#include "kit/Localization/KitResources.hpp"
#include "kit/Models/AgentQuestion.hpp"
#include "kit/Models/ApprovalExplainer.hpp"
#include "kit/Models/SessionTitleRules.hpp"
#include "platform/Json.hpp"
#include "platform/text/Text.hpp"
#include "watchkit/AgentBrandCatalog.hpp"
#include "watchkit/WatchAgentBrand.hpp"
#include "watchkit/WatchVoiceTargetResolver.hpp"
#include "watchkit/WatchWireText.hpp"
#include "widgets/WidgetSnapshotBuilder.hpp"
#include "widgets/WidgetSnapshotPrivacy.hpp"
#include "widgets/WidgetText.hpp"

#include <algorithm>
#include <limits>

namespace zentrova::widgets {

namespace text = platform::text;
using domain::ConversationStatus;
using kit::ApprovalExplanation;
using kit::SessionSummary;
using watch::WatchWire;
using watch::WatchWireText;

namespace {

constexpr std::int64_t watchStuckMs = domain::StatusTiming::noUpdateStuckMs;
// Shared by the session title and the last message, so both lines of a row have the same maximum
// length.
constexpr std::size_t watchTitleLimit = 40;
constexpr std::size_t watchQuestionLimit = 40;
constexpr std::size_t watchOptionLimit = 8;
constexpr std::size_t watchOptionCount = 2;
// The sanitiser without a cut: credentials hidden and the text folded to one line, its length kept.
constexpr std::size_t watchNoCut = std::numeric_limits<std::size_t>::max();

// A negative timestamp is raised to zero, so a bad value shows as very old instead of lying before
// the epoch.
watch::WatchTime watchTimeOfMs(std::int64_t ms) {
    return watch::WatchTime(std::chrono::duration_cast<watch::WatchTime::duration>(
        std::chrono::milliseconds(std::max<std::int64_t>(ms, 0))));
}

std::int64_t watchMs(watch::WatchTime time) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

// No value means that the derivation reached no status, which is different from idle; callers that
// need a definite state must choose one.
std::optional<ConversationStatus> watchDerived(const SessionSummary& session,
                                               const std::optional<kit::MachineSummary>& machine) {
    return domain::StatusDerivation::derive(session.statusFacts(machine)).status;
}

// Gives no machine both for a session without a machine id and for an id that is not in the map,
// for instance one filtered out by the build. The map must hold non-null pointers, as the found
// one is dereferenced.
std::optional<kit::MachineSummary> watchMachineOf(const SessionSummary& session,
                                                  const WatchSnapshotBuilder::Machines& machines) {
    if (!session.machineId)
        return std::nullopt;
    const auto found = machines.find(*session.machineId);
    if (found == machines.end())
        return std::nullopt;
    return *found->second;
}

std::optional<std::string> watchComputerName(const SessionSummary& session,
                                             const WatchSnapshotBuilder::Machines& machines) {
    const auto machine = watchMachineOf(session, machines);
    if (!machine)
        return std::nullopt;
    return WidgetSnapshotBuilder::machineName(*machine);
}

watch::WatchRisk watchRisk(ApprovalExplanation::Risk risk) {
    switch (risk) {
    case ApprovalExplanation::Risk::normal:
        return watch::WatchRisk::normal;
    case ApprovalExplanation::Risk::caution:
        return watch::WatchRisk::caution;
    case ApprovalExplanation::Risk::danger:
        return watch::WatchRisk::danger;
    }
    // Reached just for a value outside the enumerators; treating it as danger errs on the strict
    // side.
    return watch::WatchRisk::danger;
}

// Drops everything but letters and lowers the rest, so "AskUserQuestion" and "ask_user_question"
// both become "askuserquestion" and one comparison covers the spellings.
std::string watchLettersLowered(std::string_view tool) {
    std::u32string letters;
    for (const char32_t c : text::codePoints(tool))
        if (text::isAlphabetic(c))
            letters += c;
    return text::lowercased(text::utf8(letters));
}

// The card for a session that reports an open question without a matching approval. The question's
// words are not available here, so the title is a general code and there are no reply options. The
// fixed id "question" is enough because a card is identified together with its session id.
watch::WatchApprovalItem watchQuestionCard(const SessionSummary& session,
                                           const WatchSnapshotBuilder::Machines& machines) {
    const auto agentId = WidgetSnapshotBuilder::agentID(session);
    return watch::WatchApprovalItem::make(
        "question", session.id, agentId, watch::WatchAgentBrand::shortName(agentId),
        WatchWire::wire(WatchWireText::askedYou), "", kit::SessionTitleRules::folderName(session.path),
        watchComputerName(session, machines), watch::WatchRisk::normal, std::nullopt,
        watch::WatchItemKind::question, WatchSnapshotBuilder::questionNote(),
        watchTimeOfMs(session.updatedAt), std::nullopt);
}

// Returns a reference to one of its arguments, so both must outlive the result. In the build they
// are the caller's own parameters, which last until it returns.
const WatchSnapshotBuilder::ReadOnlyReason&
watchDictationReason(const WatchSnapshotBuilder::ReadOnlyReason& dictation,
                     const WatchSnapshotBuilder::ReadOnlyReason& readOnly) {
    return dictation ? dictation : readOnly;
}

// An unset function means that no session is read-only; testing it first avoids calling an empty
// one.
std::optional<std::string> watchReason(const WatchSnapshotBuilder::ReadOnlyReason& reason,
                                       const SessionSummary& session) {
    return reason ? reason(session) : std::nullopt;
}

} // namespace

// The four notes are codes rather than sentences, so the wording is chosen when they are rendered,
// not when the record is built.
std::string WatchSnapshotBuilder::readOnlyMirrorNote() {
    return WatchWire::wire(WatchWireText::terminalSession);
}
std::string WatchSnapshotBuilder::questionNote() {
    return WatchWire::wire(WatchWireText::questionOnPhone);
}
std::string WatchSnapshotBuilder::planNote() {
    return WatchWire::wire(WatchWireText::planOnPhone);
}
std::string WatchSnapshotBuilder::openClawNote() {
    return WatchWire::wire(WatchWireText::openClawOnComputer);
}

bool WatchSnapshotBuilder::isQuestionTool(std::string_view tool) {
    return watchLettersLowered(tool) == "askuserquestion";
}

bool WatchSnapshotBuilder::isPlanTool(std::string_view tool) {
    return watchLettersLowered(tool) == "exitplanmode";
}

// Reads the first question of a question tool's arguments together with at most two short replies.
// Anything unusable gives no value: no object, a missing, null or empty list, a malformed entry,
// or a blank question. The card then falls back to a general title.
std::optional<WatchSnapshotBuilder::Question>
WatchSnapshotBuilder::firstQuestion(const std::optional<kit::AgentStateValue>& arguments) {
    // Absent arguments become a null JSON value, so the object check below handles both cases.
    const platform::Json json = arguments ? arguments->encode() : platform::Json();
    if (!json.is_object())
        return std::nullopt;
    const auto list = json.find("questions");
    if (list == json.end() || list->is_null())
        return std::nullopt;
    if (!list->is_array() || list->empty())
        return std::nullopt;
    std::vector<kit::AgentQuestion> questions;
    try {
        // The whole list is decoded although just the first entry is used: one malformed later
        // question rejects them all.
        for (const auto& element : *list)
            questions.push_back(kit::AgentQuestion::decode(element));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const auto& first = questions.front();
    const auto question = trimmedText(first.question.value_or(""));
    if (question.empty())
        return std::nullopt;
    Question out;
    // The question may quote a command or a credential: it reaches the wrist only through the sanitiser.
    out.text = WidgetSnapshotPrivacy::sanitizedLabel(text::prefixCharacters(question, watchQuestionLimit),
                                                     watchQuestionLimit)
                   .value_or("");
    // The sanitiser can leave nothing of a question that was not blank, so emptiness has to be
    // checked again.
    if (out.text.empty())
        return std::nullopt;
    for (const auto& option : first.options.value_or(std::vector<kit::AgentQuestionOption>{})) {
        if (!option.label)
            continue;
        const auto label = trimmedText(*option.label);
        const auto length = text::characterCount(label);
        // A long option is dropped, not cut, so a reply is not offered with half its words: "Yes,
        // always" has 11 characters and is left out. Lengths are counted after trimming.
        if (length < 1 || length > watchOptionLimit)
            continue;
        if (auto clean = WidgetSnapshotPrivacy::sanitizedLabel(label, watchOptionLimit))
            out.options.push_back(std::move(*clean));
        // Counts accepted options, so ones that were skipped or refused by the sanitiser do not
        // use up a place.
        if (out.options.size() == watchOptionCount)
            break;
    }
    return out;
}

// Finds the one line that best tells what an approval would run or touch. Arguments that are a
// plain string are taken whole; from an object the first filled key of a fixed list is taken;
// otherwise the approval's own summary serves. The result is sanitised and limited, and is empty
// when nothing remains.
std::string WatchSnapshotBuilder::commandText(const kit::ApprovalSummary& approval) {
    std::optional<std::string> chosen;
    if (approval.arguments) {
        if (const auto* value = approval.arguments->stringValue()) {
            chosen = *value;
        } else if (const auto* object = approval.arguments->objectValue()) {
            // Keys are lowered so that "Command" matches too. Values that are not strings are left
            // out, and if two keys become equal, emplace keeps the first one met.
            std::map<std::string, std::string> lowered;
            for (const auto& [key, entry] : *object)
                if (const auto* string = entry.stringValue())
                    lowered.emplace(text::lowercased(key), *string);
            // The order is the priority: with both "path" and "command" present, the command is
            // shown. A value of just spaces or tabs is passed over and the next key is tried.
            for (const char* key :
                 {"command", "cmd", "script", "file_path", "filepath", "path", "notebook_path", "url"}) {
                const auto found = lowered.find(key);
                if (found != lowered.end() && !text::trim(found->second, text::isSpaceOrTab).empty()) {
                    chosen = found->second;
                    break;
                }
            }
        }
    }
    return WidgetSnapshotPrivacy::sanitizedLabel(chosen ? *chosen : approval.argumentsSummary, commandLimit)
        .value_or("");
}

// Picks the short warning under a card from the risk and the kind of action together. The same
// action can read differently by risk: a download at caution gives the network note, while at
// danger it has no case of its own and gets the general request to confirm. Normal risk has no
// note.
std::optional<std::string> WatchSnapshotBuilder::riskNote(const ApprovalExplanation& explanation) {
    using Code = ApprovalExplanation::Code;
    switch (explanation.risk) {
    case ApprovalExplanation::Risk::normal:
        return std::nullopt;
    case ApprovalExplanation::Risk::caution:
        switch (explanation.code) {
        case Code::changePermissions:
        case Code::editFiles:
            return WatchWire::wire(WatchWireText::riskEditsFiles);
        case Code::download:
        case Code::accessNetwork:
            return WatchWire::wire(WatchWireText::riskNetwork);
        case Code::installDependencies:
            return WatchWire::wire(WatchWireText::riskInstalls);
        case Code::gitPush:
            return WatchWire::wire(WatchWireText::riskPush);
        default:
            return WatchWire::wire(WatchWireText::riskRunsOnComputer);
        }
    case ApprovalExplanation::Risk::danger:
        switch (explanation.code) {
        case Code::gitDeleteRemoteBranch:
        case Code::gitDeleteBranch:
        case Code::removeFiles:
        case Code::deleteFiles:
            return WatchWire::wire(WatchWireText::riskIrreversibleDelete);
        case Code::gitHardReset:
            return WatchWire::wire(WatchWireText::riskLosesChanges);
        case Code::gitForcePush:
            return WatchWire::wire(WatchWireText::riskOverwritesRemote);
        case Code::runAsAdministrator:
            return WatchWire::wire(WatchWireText::riskAdmin);
        default:
            return WatchWire::wire(WatchWireText::riskConfirmFirst);
        }
    }
    return std::nullopt;
}

// Turns one approval into a card. Question tools leave early with their own kind of card; the
// others become an approval, or a phone-only card with a note telling why it cannot be decided
// here.
watch::WatchApprovalItem WatchSnapshotBuilder::item(const kit::ApprovalSummary& approval,
                                                    const SessionSummary& session, const Machines& machines,
                                                    const ReadOnlyReason& readOnlyReason) {
    const auto agentId = WidgetSnapshotBuilder::agentID(session);
    const auto agentName = watch::WatchAgentBrand::shortName(agentId);
    const auto project = kit::SessionTitleRules::folderName(session.path);
    const auto computerName = watchComputerName(session, machines);
    // The explainer gets the raw arguments, since its verdict depends on the full command; just
    // the text it returns is sanitised afterwards.
    const auto explanation = kit::ApprovalExplainer::explain(
        approval.agent, approval.tool, approval.arguments, approval.argumentsSummary, session.path);
    const auto risk = watchRisk(explanation.risk);
    const auto createdAt = watchTimeOfMs(approval.createdAt);
    // This comes before the read-only check, so a question keeps its question note even in a
    // read-only session. Without a readable question the card still appears, with a general title
    // and no replies.
    if (isQuestionTool(approval.tool)) {
        const auto question = firstQuestion(approval.arguments);
        return watch::WatchApprovalItem::make(
            approval.id, approval.sessionId, agentId, agentName,
            question ? question->text : WatchWire::wire(WatchWireText::askedYou), "", project, computerName,
            risk, std::nullopt, watch::WatchItemKind::question, questionNote(), createdAt,
            question ? std::optional<std::vector<std::string>>(question->options) : std::nullopt);
    }
    std::optional<std::string> rendered;
    if (approval.summary)
        rendered = approval.summary->renderedAction();
    // The rendered action or the explainer's sentence can quote the command itself.
    auto title = WidgetSnapshotPrivacy::sanitizedLabel(rendered ? *rendered : explanation.text, watchNoCut)
                     .value_or("");
    auto kind = watch::WatchItemKind::approval;
    std::optional<std::string> note;
    // The first match decides the note: a plan tool comes before the agent check, and both come
    // before the session's read-only reason. The agent is compared by the id the brand catalogue
    // resolves, not by the raw one.
    if (isPlanTool(approval.tool)) {
        kind = watch::WatchItemKind::phoneOnly;
        note = planNote();
    } else if (watch::AgentBrandCatalog::resolve(agentId, std::nullopt).id == "openclaw") {
        kind = watch::WatchItemKind::phoneOnly;
        note = openClawNote();
    } else if (auto reason = watchReason(readOnlyReason, session)) {
        kind = watch::WatchItemKind::phoneOnly;
        note = std::move(reason);
    }
    return watch::WatchApprovalItem::make(
        approval.id, approval.sessionId, agentId, agentName, std::move(title), commandText(approval), project,
        computerName, risk, riskNote(explanation), kind, std::move(note), createdAt, std::nullopt);
}

// Chooses the one session whose finished answer is worth continuing: active, with nothing pending,
// not running, with a last text that is not blank, open to sending, and recent enough. The latest
// update wins, and no card is made if none qualifies.
std::optional<watch::WatchApprovalItem>
WatchSnapshotBuilder::finishedItem(const std::vector<const SessionSummary*>& sessions,
                                   const Machines& machines, const ReadOnlyReason& readOnlyReason,
                                   watch::WatchTime now) {
    const auto nowMs = watchMs(now);
    const SessionSummary* chosen = nullptr;
    for (const auto* session : sessions) {
        if (!session->active || session->pendingApprovalCount != 0 || session->pendingQuestionCount != 0)
            continue;
        auto facts = session->statusFacts(std::nullopt);
        // The ended flag is cleared before deriving, so it cannot influence the outcome; the
        // question here is just whether the session is still running.
        facts.ended = false;
        if (domain::StatusDerivation::derive(facts).status == ConversationStatus::running)
            continue;
        if (!session->lastAgentText || trimmedText(*session->lastAgentText).empty())
            continue;
        if (watchReason(readOnlyReason, *session))
            continue;
        // An age exactly equal to the window still qualifies. An update time ahead of the clock
        // gives a negative age and qualifies too.
        if (nowMs - session->updatedAt > std::chrono::milliseconds(finishedWindow).count())
            continue;
        // The comparison is strict, so of two sessions with the same update time the earlier one
        // in the list stays.
        if (chosen == nullptr || session->updatedAt > chosen->updatedAt)
            chosen = session;
    }
    if (chosen == nullptr)
        return std::nullopt;
    const auto agentId = WidgetSnapshotBuilder::agentID(*chosen);
    const auto agentName = watch::WatchAgentBrand::shortName(agentId);
    std::optional<std::string> note;
    // The card is still made for such a session, but it carries a note with the agent's name as
    // the detail, saying that it cannot be continued.
    if (agentId == "dsh" && !chosen->hasBackendResumeID)
        note = WatchWire::wire(WatchWireText::cannotResume, agentName);
    return watch::WatchApprovalItem::make(
        "finished", chosen->id, agentId, agentName, WatchWire::wire(WatchWireText::finishedContinue), "",
        kit::SessionTitleRules::folderName(chosen->path), watchComputerName(*chosen, machines),
        watch::WatchRisk::normal, std::nullopt, watch::WatchItemKind::finished, std::move(note),
        watchTimeOfMs(chosen->updatedAt), std::nullopt);
}

// Builds one row of the session list. The caller passes the time in, so the rows of one build are
// judged at the same moment.
watch::WatchSessionItem WatchSnapshotBuilder::sessionItem(const SessionSummary& session,
                                                          const Machines& machines,
                                                          const ReadOnlyReason& readOnlyReason,
                                                          std::int64_t nowMs) {
    watch::WatchSessionItem row;
    row.id = session.id;
    kit::SessionTitleRules::Input input;
    input.customTitle = session.customTitle;
    input.summary = session.summaryText;
    input.legacyTitle = session.title;
    input.firstUserText = session.firstUserText;
    input.path = session.path;
    input.date = watchTimeOfMs(session.createdAt);
    const auto resolved = kit::SessionTitleRules::resolve(input, "新会话");
    // Two fallbacks are at work: the title rules use theirs when no input gives a title, and the
    // general word here steps in when the sanitiser leaves nothing of the chosen title.
    row.title = WidgetSnapshotPrivacy::sanitizedLabel(resolved.title, watchTitleLimit)
                    .value_or(kit::KitResources::tr("会话"));
    row.agentId = WidgetSnapshotBuilder::agentID(session);
    row.agentName = watch::WatchAgentBrand::shortName(row.agentId);
    const auto machine = watchMachineOf(session, machines);
    // With no known machine both fields stay unset, so the online state reads as unknown rather
    // than offline.
    if (machine) {
        row.computerName = WidgetSnapshotBuilder::machineName(*machine);
        row.computerOnline = machine->isOnline;
    }
    row.unavailableNote = watchReason(readOnlyReason, session);
    // The note and the flag are tied together: a row can be sent to exactly when it has no reason
    // against it.
    row.canSend = !row.unavailableNote;
    const auto resolution = domain::StatusDerivation::derive(session.statusFacts(machine));
    const auto derived = resolution.status;
    auto working = derived.value_or(ConversationStatus::idle);
    // A running session without news for the stuck limit is shown as possibly stuck and no longer
    // counts as running. An update time below 1 is taken as missing; without that check a 0 would
    // make the session look decades old.
    if (derived == ConversationStatus::running && session.updatedAt >= 1 &&
        nowMs - session.updatedAt >= watchStuckMs)
        working = ConversationStatus::possiblyStuck;
    row.isRunning = working == ConversationStatus::running;
    // The status stays unset when none was derived, although the row is treated as idle for the
    // decisions around it.
    if (derived)
        row.status = working;
    row.isLive = !resolution.flags.ended;
    // A running row gets no last message, since its text would belong to an earlier moment. A row
    // judged possibly stuck does show it.
    if (working != ConversationStatus::running && session.lastAgentText)
        row.lastMessage = WidgetSnapshotPrivacy::sanitizedLabel(*session.lastAgentText, watchTitleLimit);
    return row;
}

// Tells whether the pinned session can no longer serve as the default. Without a pin nothing can
// be gone; a pin counts as gone when its session is missing, hidden, or the child of another
// session. Agent and machine filters are not considered here.
bool WatchSnapshotBuilder::watchDefaultIsGone(const kit::SyncSnapshot& sync,
                                              const std::set<std::string>& hiddenSessionIDs,
                                              const std::optional<std::string>& pinnedSessionID) {
    if (!pinnedSessionID)
        return false;
    if (sync.sessions.empty())
        return true;
    return std::none_of(sync.sessions.begin(), sync.sessions.end(), [&](const SessionSummary& session) {
        return session.id == *pinnedSessionID && !hiddenSessionIDs.contains(session.id) &&
               !(session.parentSessionId && !session.parentSessionId->empty());
    });
}

// Assembles the complete record. The steps depend on each other: machines are filtered before
// sessions, because a session is dropped with its machine, and the voice target is chosen before
// the rows are moved into the result.
watch::WatchSnapshot WatchSnapshotBuilder::build(
    const kit::SyncSnapshot& sync, std::string scope, const std::set<std::string>& hiddenSessionIDs,
    const ReadOnlyReason& readOnlyReason, const ReadOnlyReason& dictationReadOnlyReason,
    const watch::WatchVoicePreference& voicePreference, const std::optional<std::string>& pinnedProjectName,
    watch::WatchTime now, const std::optional<kit::LiveListCounts>& counts, const IDSet& visibleAgentIDs,
    const IDSet& visibleMachineIDs) {
    std::vector<const kit::MachineSummary*> keptMachines;
    Machines machines;
    for (const auto& machine : sync.machines)
        if (!visibleMachineIDs || visibleMachineIDs->contains(machine.id)) {
            keptMachines.push_back(&machine);
            machines.emplace(machine.id, &machine);
        }
    std::vector<const SessionSummary*> kept;
    std::map<std::string, const SessionSummary*> sessionsByID;
    for (const auto& session : sync.sessions) {
        if (hiddenSessionIDs.contains(session.id))
            continue;
        if (session.parentSessionId && !session.parentSessionId->empty())
            continue;
        // Drops sessions whose machine was filtered out or is not in the snapshot at all. A
        // session without a machine id stays.
        if (session.machineId && !machines.contains(*session.machineId))
            continue;
        if (visibleAgentIDs && !visibleAgentIDs->contains(WidgetSnapshotBuilder::agentID(session)))
            continue;
        kept.push_back(&session);
        sessionsByID.emplace(session.id, &session);
    }

    // The widget builder gets the lists already filtered, so the watch's counts and computers
    // cover the same machines and sessions as its cards and rows.
    const auto widget = WidgetSnapshotBuilder::build(keptMachines, kept, {}, {}, {}, now, counts,
                                                     visibleAgentIDs, visibleMachineIDs, std::nullopt);
    std::vector<watch::WatchComputerItem> computers;
    for (const auto& computer : widget.computers) {
        watch::WatchComputerItem item;
        item.id = computer.id;
        item.name = computer.name;
        // The platform helps to guess the shape of the computer; if the id is not in the map, the
        // name alone has to do.
        const auto machine = machines.find(computer.id);
        item.form = watch::guessComputerForm(
            computer.name, machine == machines.end() ? std::nullopt : machine->second->platform);
        item.isOnline = computer.isOnline;
        item.waiting = computer.waiting;
        item.running = computer.running;
        for (const auto& agent : computer.agents)
            if (agent.waiting > 0 || agent.running > 0)
                item.agents.push_back(
                    {agent.id, watch::WatchAgentBrand::shortName(agent.id), agent.waiting, agent.running});
        computers.push_back(std::move(item));
    }

    // The cards in their final order first, built afterwards only as far as the watch record keeps them:
    // the explanation of every waiting approval is the costly part of a large account.
    struct PendingCard {
        std::int64_t createdAt;
        const kit::ApprovalSummary* approval; // null: a question card
        const SessionSummary* session;
    };
    std::vector<PendingCard> pending;
    std::set<std::string> withApproval;
    for (const auto& approval : sync.approvals) {
        if (approval.status != kit::ApprovalSummaryStatus::pending)
            continue;
        // An approval needs a session that passed the filters and is active, otherwise it gets no
        // card.
        const auto session = sessionsByID.find(approval.sessionId);
        if (session == sessionsByID.end() || !session->second->active)
            continue;
        pending.push_back({std::max<std::int64_t>(approval.createdAt, 0), &approval, session->second});
        withApproval.insert(approval.sessionId);
    }
    // A session that already has an approval card gets no question card, as the same open question
    // could otherwise appear twice.
    for (const auto* session : kept)
        if (session->active && session->pendingQuestionCount > 0 && !withApproval.contains(session->id))
            pending.push_back({std::max<std::int64_t>(session->updatedAt, 0), nullptr, session});
    // Newest first. The sort is stable, so cards with equal times keep their order of insertion,
    // which puts approvals ahead of questions.
    std::stable_sort(pending.begin(), pending.end(),
                     [](const PendingCard& a, const PendingCard& b) { return a.createdAt > b.createdAt; });
    std::vector<watch::WatchApprovalItem> cards;
    for (const auto& card : pending) {
        // Stops at the record's limit before the next card is explained, so the cost does not grow
        // with the number waiting.
        if (cards.size() == watch::WatchSnapshot::maxApprovals)
            break;
        cards.push_back(card.approval ? item(*card.approval, *card.session, machines, readOnlyReason)
                                      : watchQuestionCard(*card.session, machines));
    }
    // Approval cards follow the general read-only reason, but rows and the finished card follow
    // the dictation reason if one is given. A session may therefore accept speech while its
    // approvals are phone only.
    const auto& rowReason = watchDictationReason(dictationReadOnlyReason, readOnlyReason);
    // The finished card comes last and just when there is room, so it cannot push out something
    // that waits for a decision.
    if (cards.size() < watch::WatchSnapshot::maxApprovals)
        if (auto finished = finishedItem(kept, machines, rowReason, now))
            cards.push_back(std::move(*finished));

    // Whether a session runs is derived once here and stored beside it, so the comparisons in the
    // sort need not derive it again.
    std::vector<std::pair<bool, const SessionSummary*>> ordered;
    ordered.reserve(kept.size());
    for (const auto* session : kept)
        ordered.emplace_back(watchDerived(*session, std::nullopt) == ConversationStatus::running, session);
    // Running sessions come first, then active ones, then the latest update: a running session
    // updated at 10 stands above an idle one updated at 50.
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first)
            return a.first;
        if (a.second->active != b.second->active)
            return a.second->active;
        return a.second->updatedAt > b.second->updatedAt;
    });
    // Rows for what the watch record keeps, and for the rows the voice target is chosen from: the
    // pinned session and the first one that can be answered (every row before it cannot).
    const auto nowMs = watchMs(now);
    std::vector<watch::WatchSessionItem> rows;
    std::optional<std::size_t> pinned;
    std::optional<std::size_t> firstSendable;
    for (std::size_t i = 0; i < ordered.size(); ++i) {
        const auto* session = ordered[i].second;
        if (!pinned && voicePreference.kind == watch::WatchVoicePreference::Kind::pinned &&
            session->id == voicePreference.sessionID)
            pinned = i;
        if (!firstSendable && !watchReason(rowReason, *session))
            firstSendable = i;
        // Rows keep their sorted order, so the extra ones lie behind those the record keeps. With
        // a limit of 6, a pin at index 9 and a sendable row at index 0, seven rows are built: the
        // target can use the pinned one, and the construction then cuts the list to six.
        if (i < watch::WatchSnapshot::maxSessions || pinned == i || firstSendable == i)
            rows.push_back(sessionItem(*session, machines, rowReason, nowMs));
    }

    // A project preference skips the resolver, which would return a new task without the project's
    // name.
    const auto target = voicePreference.kind == watch::WatchVoicePreference::Kind::project
                            ? watch::WatchVoiceTarget::newTask(pinnedProjectName)
                            : watch::WatchVoiceTargetResolver::resolve(voicePreference, rows).target;
    return watch::WatchSnapshot::make(watch::WatchSnapshot::currentSchemaVersion, now, std::move(scope),
                                      widget.computersOnline, widget.computersTotal, widget.waitingCount,
                                      widget.runningCount, std::move(computers), std::move(cards),
                                      std::move(rows), target, voicePreference, std::nullopt);
}

// Finds the last complete answer and the message it replied to. For user A, agent B, user C, agent
// D, a finished turn gives D and C. While the turn is running, D may still be growing, so the
// search starts at C and gives B and A. If no answer is found, just the session id is filled in.
watch::WatchReplyContent WatchReplySource::content(std::string sessionId,
                                                   const std::vector<kit::ChatItem>& messages,
                                                   bool turnRunning) {
    watch::WatchReplyContent out;
    out.sessionId = std::move(sessionId);
    std::optional<std::size_t> cutoff;
    if (turnRunning) {
        // Counts down with the test before the decrement, so index 0 is visited and the unsigned
        // counter cannot wrap inside the loop.
        for (std::size_t i = messages.size(); i-- > 0;)
            if (messages[i].as<kit::ChatItem::UserText>()) {
                cutoff = i;
                break;
            }
        if (!cutoff)
            return out;
    } else if (!messages.empty()) {
        cutoff = messages.size() - 1;
    } else {
        return out;
    }
    std::optional<std::size_t> replyIndex;
    for (std::size_t i = *cutoff + 1; i-- > 0;) {
        const auto* agent = messages[i].as<kit::ChatItem::AgentText>();
        // Thinking text and blank messages do not count as an answer, so the search goes on to an
        // older one.
        if (agent && !agent->isThinking && !trimmedText(agent->text).empty()) {
            replyIndex = i;
            break;
        }
    }
    if (!replyIndex)
        return out;
    // The limit is in bytes, and the truncated flag tells just whether the reply was cut; a
    // shortened user message sets no flag.
    auto [reply, cut] = watch::WatchReplyContent::capping(
        trimmedText(messages[*replyIndex].as<kit::ChatItem::AgentText>()->text),
        watch::WatchReplyContent::maxReplyBytes);
    out.reply = std::move(reply);
    out.truncated = cut;
    // The nearest earlier user message that is not blank is taken. If there is none, the reply is
    // still returned without it.
    for (std::size_t i = *replyIndex; i-- > 0;) {
        const auto* user = messages[i].as<kit::ChatItem::UserText>();
        if (user && !trimmedText(user->text).empty()) {
            out.userMessage = watch::WatchReplyContent::capping(trimmedText(user->text),
                                                                watch::WatchReplyContent::maxUserBytes)
                                  .first;
            break;
        }
    }
    return out;
}

} // namespace zentrova::widgets
