/*
 * Gathers what the daemon, the transcript files, the session registry and a background probe
 * report, and merges it into the rows of the window. The daemon is asked on the pool while the
 * files are scanned, so the two waits overlap. The merge goes through the daemon's children first
 * and notes the native session ids they claim; files with unclaimed ids then get rows of their
 * own. Statuses of file rows are derived from a few facts, taken from the registry where it knows
 * the session and from the file's age otherwise.
 */
#include "app/SessionsWindow/LiveSessionListProvider.hpp"

#include "app/Localization/AppResources.hpp"
#include "app/Mirror/Probes/BackgroundProcessProbe.hpp"
#include "app/Mirror/Transcripts/CodexRolloutConverter.hpp"
#include "app/Mirror/Transcripts/DshSessionConverter.hpp"
#include "app/Sessions/ClaudeSessionRegistry.hpp"
#include "app/Sessions/ProcessTableInspector.hpp"
#include "app/Sessions/TerminalAgent.hpp"
#include "domain/DomainID.hpp"
#include "domain/Security/FileLocationGuard.hpp"
#include "domain/StatusDerivation.hpp"
#include "kit/Models/SessionTitleRules.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/runtime/SharedTask.hpp"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <stdexcept>

namespace zentrova::app {

namespace {

using Date = SessionItem::Date;

// The cast drops whatever part of the seconds is finer than Date's own tick.
Date fromSeconds(double seconds) {
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds)));
}

/// The facts every live row shares: a live channel on a reachable machine, nothing ended.
domain::ConversationStatusFacts liveFacts() {
    domain::ConversationStatusFacts facts;
    facts.channelLive = true;
    facts.machine = domain::ConversationMachineState::reachable;
    return facts;
}

// A file alone does not tell whether its agent is working, so its age stands in for that. With a
// window of 90 seconds, a file changed 60 seconds ago gives a busy screen, and one changed 91
// seconds ago an idle screen with a completed turn. A modification time later than `now` gives a
// negative age and so counts as busy.
SessionStatus ageStatus(Date modified, Date now, double hotWindow) {
    auto facts = liveFacts();
    const double age = std::chrono::duration<double>(now - modified).count();
    if (age <= hotWindow) {
        facts.terminalScreen = domain::ConversationTerminalScreen::busy;
        facts.lastTurnOutcome = domain::ConversationTurnOutcome::none;
    } else {
        facts.terminalScreen = domain::ConversationTerminalScreen::idle;
        facts.lastTurnOutcome = domain::ConversationTurnOutcome::completed;
    }
    return SessionStatus::fromDerived(domain::StatusDerivation::derive(facts).status, std::nullopt);
}

// A waiting entry counts as a pending approval unless its reason is "input" or "question"; a
// missing reason is read as "permission" and so is an approval. "question" sets the pending
// question instead, and "input" sets neither count, so only the reason handed to fromDerived tells
// of it.
SessionStatus registryStatus(const ClaudeLiveStatus& entry) {
    auto facts = liveFacts();
    const std::string reason = entry.waitingFor.value_or("permission");
    const bool waiting = entry.state == "waiting";
    facts.pendingApprovals = waiting && reason != "input" && reason != "question" ? 1 : 0;
    facts.pendingQuestions = waiting && reason == "question" ? 1 : 0;
    facts.mainTurnRunning = entry.state == "busy";
    return SessionStatus::fromDerived(domain::StatusDerivation::derive(facts).status, reason);
}

// A key that no known agent has gives a read-only agent made from the key itself, so a row still
// gets an id and a label; an empty key falls back to Claude.
TerminalAgent agentFor(const std::string& key) {
    for (const auto& a : TerminalAgent::all())
        if (a.id == key)
            return a;
    if (!key.empty())
        return TerminalAgent::readOnly(key, key);
    return TerminalAgent::claude();
}

// Two forms count as custom: the prefix in any letter case, as in "Custom:abc", and an id that
// parses as a UUID. The cast to unsigned char is needed because tolower is undefined for negative
// char values.
bool isCustomAgent(const std::string& id) {
    std::string lower = id;
    for (auto& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.rfind("custom:", 0) == 0 || domain::UUID::fromString(id).has_value();
}

// Lets the title rules see a missing path as absent and not as an empty text.
std::optional<std::string> nonEmpty(const std::string& text) {
    if (text.empty())
        return std::nullopt;
    return text;
}

std::string resolvedTitle(kit::SessionTitleRules::Input input) {
    return kit::SessionTitleRules::resolve(input, AppResources::tr("终端会话")).title;
}

// The result points into `scans`, so it holds only while that list is unchanged. The first match
// wins, which in a list ordered newest first is the newest file with that id. The search is
// linear, over lists that the candidate limit keeps short.
template <typename Scans, typename Id>
const typename Scans::value_type* findScan(const Scans& scans, const std::string& id, Id idOf) {
    for (const auto& s : scans)
        if (idOf(s) == id)
            return &s;
    return nullptr;
}

// The three accessors return references into the scan entry, so a search compares ids without
// copying them.
const auto claudeIdOf = [](const LiveSessionListProvider::TerminalScan& s) -> const std::string& {
    return s.candidate.claudeSessionId;
};
const auto codexIdOf = [](const LiveSessionListProvider::CodexScan& s) -> const std::string& {
    return s.candidate.threadId;
};
const auto dshIdOf = [](const LiveSessionListProvider::DshScan& s) -> const std::string& {
    return s.candidate.sessionId;
};

} // namespace

// The checks look at options_ because the parameter has already been moved from when they run.
LiveSessionListProvider::LiveSessionListProvider(Options options)
    : options_(std::move(options)) {
    if (!options_.pool)
        throw std::invalid_argument("the live session list needs a pool");
    if (!options_.makeBackgroundProbe)
        throw std::invalid_argument("the live session list needs a background probe");
}

std::unique_ptr<LiveSessionListProvider>
LiveSessionListProvider::standard(const std::filesystem::path& homeDataDirectory,
                                  std::shared_ptr<DaemonControlTransport> transport, platform::Executor pool,
                                  std::shared_ptr<const platform::ProcessListing> processes) {
    // Checked here because the constructor sees only the closure made below, which is not empty
    // even when the pointer it holds is null.
    if (!processes)
        throw std::invalid_argument("the live session list needs a process listing");
    const auto home = domain::FileLocationGuard::readOnlyHomeURL();
    Options o;
    o.lister = {homeDataDirectory / "daemon.state.json", std::move(transport)};
    o.scanner.projectsDirectory = home / ".claude" / "projects";
    o.registry = std::make_shared<ClaudeSessionRegistry>(home / ".claude" / "sessions",
                                                         std::make_shared<ProcessTableInspector>());
    o.codexScanner = CodexRolloutScanner::standard();
    o.dshScanner.sessionsDirectory = DshSessionScanner::dshHome() / "sessions";
    o.pool = std::move(pool);
    // The closure owns a share of the process listing, which therefore lives at least as long as
    // the options that hold the closure.
    o.makeBackgroundProbe = [processes = std::move(processes)]() -> std::unique_ptr<BackgroundProbing> {
        return std::make_unique<BackgroundProcessProbe>(processes);
    };
    return std::make_unique<LiveSessionListProvider>(std::move(o));
}

platform::Async<std::vector<SessionItem>> LiveSessionListProvider::archivedItems(Date) {
    co_return std::vector<SessionItem>{};
}

LiveSessionListProvider::CodexScan
LiveSessionListProvider::codexScan(const CodexRolloutCandidate& candidate) {
    CodexScan scan{candidate, {}, false};
    std::ifstream in(candidate.fileURL, std::ios::binary);
    if (!in)
        return scan;
    std::string bytes(codexHeadBytes, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A file shorter than the buffer leaves zero bytes behind its content; a rollout of 1,000
    // bytes is cut back here from 131,072 to 1,000, so the zeros never reach the converter.
    bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Empty lines are dropped. The last piece is kept even without a line feed, so when the byte
    // limit falls inside a line the converter is given its beginning.
    while (start < bytes.size()) {
        auto end = bytes.find('\n', start);
        if (end == std::string::npos)
            end = bytes.size();
        if (end > start)
            lines.emplace_back(bytes, start, end - start);
        start = end + 1;
    }
    auto result = CodexRolloutConverter::convert(lines, 0, candidate.threadId, std::nullopt);
    scan.head.cwd = result.cwd;
    if (!result.userTexts.empty())
        scan.head.firstUserText = result.userTexts.front();
    // Only the head was converted, so a second user text that comes later in the file does not
    // count.
    scan.hasFollowUp = result.userTexts.size() > 1;
    return scan;
}

LiveSessionListProvider::Scan LiveSessionListProvider::scanFiles(Date now) const {
    Scan scan;
    const auto& o = options_;
    for (auto& candidate : o.scanner.candidates(now, o.terminalWindow, o.candidateLimit)) {
        // Read before the candidate is moved into the list, since it needs the candidate's path.
        auto head = o.scanner.head(candidate.fileURL, claudeHeadBytes, claudeHeadLines);
        scan.terminal.push_back({std::move(candidate), std::move(head)});
    }
    for (const auto& candidate : o.codexScanner.candidates(now, o.codexWindowDays, o.candidateLimit))
        scan.codex.push_back(codexScan(candidate));
    for (auto& candidate : o.dshScanner.candidates(now, o.dshWindowDays, o.candidateLimit)) {
        auto head = DshSessionConverter::head(candidate.fileURL, dshHeadFrames);
        DshScan entry{std::move(candidate), {}, head.hasFollowUp};
        entry.head.cwd = head.header.cwd;
        // The session's title stands in when the first frames hold no user text, so the title code
        // can treat dsh files like Codex ones.
        entry.head.firstUserText = head.firstUserText ? head.firstUserText : head.title;
        scan.dsh.push_back(std::move(entry));
    }
    return scan;
}

platform::Async<SessionListProviding::Listing> LiveSessionListProvider::listSessions(Date now) {
    // The task captures its own copy of the lister, so it touches nothing of this provider while
    // it runs on the pool.
    auto lister = options_.lister;
    auto daemonTask = platform::SharedTask<std::optional<std::vector<DaemonSessionChild>>>::start(
        *options_.pool, [lister] { return lister.list(); });

    Scan scan;
    // Reading files blocks, so it goes through runBlocking. The captures by reference hold because
    // the coroutine waits here, with its locals alive, until the scan is done.
    co_await platform::Runtime::runBlocking([&] { scan = scanFiles(now); });

    std::map<std::string, ClaudeLiveStatus> statuses;
    std::set<std::string> running;
    // Without a registry, or when it gives no answer, both collections stay empty, and merge then
    // derives the status of each terminal row from the age of its file.
    if (options_.registry) {
        statuses = options_.registry->sessionStatuses().value_or(std::map<std::string, ClaudeLiveStatus>{});
        running = options_.registry->runningSessionIds().value_or(std::set<std::string>{});
    }

    // Kept as an optional until the end: no value means that the daemon did not answer, while an
    // empty list is an answer without sessions. Both give no daemon rows, but only the first
    // clears daemonReachable.
    auto children = co_await daemonTask.result();

    std::map<std::string, std::string> background;
    co_await platform::Runtime::runBlocking([&] {
        // The factory may return null; the map then stays empty and no row is marked.
        auto probe = options_.makeBackgroundProbe();
        if (probe)
            background = probe->backgroundDirectories();
    });

    Listing listing;
    listing.items = merge(children.value_or(std::vector<DaemonSessionChild>{}), scan, statuses, running, now,
                          options_.hotWindow);
    // The probe's reasons are keyed by directory, and a row matches only when its project is
    // exactly the same text. Rows that share a project all get the reason, and one that already
    // has a reason keeps it.
    if (!background.empty())
        for (auto& item : listing.items)
            if (!item.backgroundReason)
                if (auto found = background.find(item.project); found != background.end())
                    item.backgroundReason = found->second;
    listing.daemonReachable = children.has_value();
    co_return listing;
}

// Prefers what the linked transcript says and falls back to folder and label. For Claude, finding
// the file in the scan is enough, and the title rules choose among its head's texts and the path.
// A Codex or dsh file must also have a first user text; without one the fallback is used.
std::string LiveSessionListProvider::daemonTitle(const std::string& label, const std::string& project,
                                                 const Scan& scan,
                                                 const std::optional<SessionTranscriptRef>& transcript) {
    if (transcript) {
        kit::SessionTitleRules::Input input;
        input.path = nonEmpty(project);
        switch (transcript->kind) {
        case SessionTranscriptKind::claude:
            if (auto* s = findScan(scan.terminal, transcript->sessionId, claudeIdOf)) {
                input.customTitle = s->head.customTitle;
                input.summary = s->head.summary;
                input.firstUserText = s->head.firstUserText;
                return resolvedTitle(input);
            }
            break;
        case SessionTranscriptKind::codex:
            if (auto* s = findScan(scan.codex, transcript->sessionId, codexIdOf);
                s && s->head.firstUserText) {
                input.firstUserText = s->head.firstUserText;
                return resolvedTitle(input);
            }
            break;
        case SessionTranscriptKind::dsh:
            if (auto* s = findScan(scan.dsh, transcript->sessionId, dshIdOf); s && s->head.firstUserText) {
                input.firstUserText = s->head.firstUserText;
                return resolvedTitle(input);
            }
            break;
        }
    }
    // For the project "/work/app" the folder part becomes "app" followed by a middle dot between
    // spaces; without a project the title consists of the label alone.
    std::string folder;
    if (!project.empty())
        folder = std::filesystem::path(project).filename().string() + " \u00B7 ";
    return AppResources::tr("%@%@ 会话", {folder, label});
}

std::vector<SessionItem>
LiveSessionListProvider::merge(const std::vector<DaemonSessionChild>& daemon, const Scan& scan,
                               const std::map<std::string, ClaudeLiveStatus>& registryStatuses,
                               const std::set<std::string>& registryRunning, Date now, double hotWindow) {
    std::vector<SessionItem> items;
    // One set for each kind of transcript, because an id is compared only with files of its own
    // kind. An id is claimed even when its file is not in the scan.
    std::set<std::string> claimedClaude, claimedCodex, claimedDsh;

    for (const auto& child : daemon) {
        // The child's `agent` wins over its `nativeAgent`, and a child with neither is treated as
        // Claude. The key also decides below which scan is searched for the transcript.
        const std::string key = child.agent ? *child.agent : child.nativeAgent.value_or("claude");
        const auto agent = agentFor(key);
        const std::string label =
            isCustomAgent(agent.id) ? AppResources::tr("自定义助手") : agent.displayName;

        SessionItem item;
        item.id = "daemon:" + child.peltoSessionId;
        item.agentId = agent.id;
        item.agentName = label;
        item.status = child.windowStatus();
        // The daemon gives milliseconds, hence the division: 1,700,000,000,000 becomes
        // 1,700,000,000 seconds. A child without a start time counts as active now.
        item.lastActivity = child.startedAt ? fromSeconds(*child.startedAt / 1000) : now;
        item.source = SessionSource::daemon;

        // Ties the row to its file and moves the last activity only forwards: for a session
        // started at 10:00, a file changed at 10:05 makes it 10:05, while one changed at 9:50
        // leaves 10:00.
        const auto link = [&](SessionTranscriptKind kind, const std::string& id, Date modified, bool followUp,
                              const std::filesystem::path& file) {
            item.transcript = SessionTranscriptRef{kind, file, id};
            item.hasFollowUp = followUp;
            if (modified >= item.lastActivity)
                item.lastActivity = modified;
        };
        if (key == "claude") {
            // The id meant for Claude goes before the general native one; with neither, the row
            // has no transcript and claims nothing.
            auto id = child.claudeSessionId ? child.claudeSessionId : child.nativeSessionId;
            if (id) {
                claimedClaude.insert(*id);
                if (auto* s = findScan(scan.terminal, *id, claudeIdOf))
                    link(SessionTranscriptKind::claude, *id, s->candidate.modified, s->head.hasFollowUp,
                         s->candidate.fileURL);
            }
        } else if (key == "codex" && child.nativeSessionId) {
            claimedCodex.insert(*child.nativeSessionId);
            if (auto* s = findScan(scan.codex, *child.nativeSessionId, codexIdOf))
                link(SessionTranscriptKind::codex, *child.nativeSessionId, s->candidate.modified,
                     s->hasFollowUp, s->candidate.fileURL);
        } else if (key == "dsh" && child.nativeSessionId) {
            claimedDsh.insert(*child.nativeSessionId);
            if (auto* s = findScan(scan.dsh, *child.nativeSessionId, dshIdOf))
                link(SessionTranscriptKind::dsh, *child.nativeSessionId, s->candidate.modified,
                     s->hasFollowUp, s->candidate.fileURL);
        }

        if (child.cwd)
            item.project = *child.cwd;
        else if (item.transcript)
            if (auto* s = findScan(scan.terminal, item.transcript->sessionId, claudeIdOf))
                item.project = s->head.cwd.value_or("");
        // Comes after the project and the transcript are settled, since the title is built from
        // both.
        item.title = daemonTitle(label, SessionItem::displayFolder(item.project), scan, item.transcript);
        item.peltoSessionId = child.peltoSessionId;
        // Carries the same prefix as the row ids above, so it names the row of the earlier session
        // directly.
        if (child.continuesSessionId)
            item.continuesItemID = "daemon:" + *child.continuesSessionId;
        item.replyTarget = child.replyTarget();
        item.daemonOwned = child.startedBy == "daemon" && !child.nativeInputMode;
        items.push_back(std::move(item));
    }

    for (const auto& s : scan.terminal) {
        const auto& id = s.candidate.claudeSessionId;
        if (claimedClaude.count(id))
            continue;
        SessionItem item;
        item.id = "term:" + id;
        item.agentId = TerminalAgent::claude().id;
        item.agentName = TerminalAgent::claude().displayName;
        item.project = s.head.cwd.value_or("");
        const auto entry = registryStatuses.find(id);
        // A registry entry counts only while its session is also among the running ones; an entry
        // left without a running session falls back to the age of the file.
        item.status = entry != registryStatuses.end() && registryRunning.count(id)
                          ? registryStatus(entry->second)
                          : ageStatus(s.candidate.modified, now, hotWindow);
        kit::SessionTitleRules::Input input;
        input.customTitle = s.head.customTitle;
        input.summary = s.head.summary;
        input.firstUserText = s.head.firstUserText;
        input.path = nonEmpty(item.project);
        input.date = s.candidate.modified;
        item.title = resolvedTitle(input);
        item.lastActivity = s.candidate.modified;
        item.source = SessionSource::terminal;
        item.hasFollowUp = s.head.hasFollowUp;
        item.transcript = SessionTranscriptRef{SessionTranscriptKind::claude, s.candidate.fileURL, id};
        // Only sessions started from the command line, or whose head names no entry point, get a
        // terminal reference; the others are listed without one.
        if (!s.head.entrypoint || *s.head.entrypoint == "cli")
            item.terminal = SessionTerminalRef{{id, item.project, TerminalAgent::claude(), std::nullopt}};
        items.push_back(std::move(item));
    }

    // Builds the rows of both Codex and dsh files. A FileHead holds no custom title or summary and
    // the registry is not asked for these kinds, so the title rests on the first user text, path
    // and date, and the status on the file's age.
    const auto fileItem = [&](std::string prefix, const TerminalAgent& agent, SessionTranscriptKind kind,
                              SessionSource source, const std::string& id, const FileHead& head,
                              Date modified, bool followUp, const std::filesystem::path& file) {
        SessionItem item;
        // The prefix keeps rows of different kinds apart even when their ids are equal:
        // "codex:abc" and "dsh:abc" are two rows.
        item.id = prefix + id;
        item.agentId = agent.id;
        item.agentName = agent.displayName;
        item.project = head.cwd.value_or("");
        item.status = ageStatus(modified, now, hotWindow);
        kit::SessionTitleRules::Input input;
        input.firstUserText = head.firstUserText;
        input.path = nonEmpty(item.project);
        input.date = modified;
        item.title = resolvedTitle(input);
        item.lastActivity = modified;
        item.source = source;
        item.hasFollowUp = followUp;
        item.transcript = SessionTranscriptRef{kind, file, id};
        items.push_back(std::move(item));
    };
    for (const auto& s : scan.codex)
        if (!claimedCodex.count(s.candidate.threadId))
            fileItem("codex:", TerminalAgent::codex(), SessionTranscriptKind::codex, SessionSource::codex,
                     s.candidate.threadId, s.head, s.candidate.modified, s.hasFollowUp, s.candidate.fileURL);
    for (const auto& s : scan.dsh)
        if (!claimedDsh.count(s.candidate.sessionId))
            fileItem("dsh:", TerminalAgent::dsh(), SessionTranscriptKind::dsh, SessionSource::dsh,
                     s.candidate.sessionId, s.head, s.candidate.modified, s.hasFollowUp, s.candidate.fileURL);
    // Nothing is sorted by activity here; each group keeps the order in which its source gave it.
    return items;
}

} // namespace zentrova::app
