#include "app/Inject/Injector/TerminalInjector.hpp"

#include "app/Inject/Hosts/NoTmux.hpp"
#include "app/Inject/Hosts/SystemTmuxRunner.hpp"
#include "app/Inject/Hosts/TerminalHostApp.hpp"
#include "app/Inject/Hosts/TerminalScriptError.hpp"
#include "app/Inject/Hosts/TmuxAdapter.hpp"
#include "app/Inject/Hosts/TmuxCursorProbe.hpp"
#include "app/Inject/Injector/TerminalTakeoverIDs.hpp"
#include "app/Inject/Mac/AXTerminalCursorProbe.hpp"
#include "app/Inject/Mac/ITermAdapter.hpp"
#include "app/Inject/Mac/OsaScriptRunner.hpp"
#include "app/Inject/Mac/TerminalAppAdapter.hpp"
#include "app/Screen/TerminalCursorAnalysis.hpp"
#include "app/Screen/TerminalSlashCommandDiscovery.hpp"
#include "app/Sessions/ClaudeSessionRegistry.hpp"
#include "app/Sessions/ClaudeSessionRegistryReading.hpp"
#include "app/Sessions/ProcessTableInspector.hpp"
#include "app/Sessions/SystemTerminalProcessProbe.hpp"
#include "app/Sessions/TerminalMirrorSettings.hpp"
#include "app/Sessions/TerminalProcessParsing.hpp"
#include "domain/Security/FileLocationGuard.hpp"
#include "platform/Log.hpp"
#include "platform/crypto/Digest.hpp"
#include "platform/runtime/Clock.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/runtime/Sleeper.hpp"
#include "platform/text/Text.hpp"

#include <algorithm>
#include <stdexcept>
#include <system_error>

namespace zentrova::app {

using kit::TerminalInjectState;
using platform::Async;

namespace {

const platform::Logger& logger() {
    static const platform::Logger log(platform::logSubsystem, "terminal-inject");
    return log;
}

std::string_view wireName(TerminalInjectState state) {
    return kit::terminalInjectStateNames.name(state);
}

TerminalObservation stateOnly(TerminalInjectState state, std::optional<std::int32_t> pid = std::nullopt,
                              std::optional<std::string> tty = std::nullopt) {
    TerminalObservation o;
    o.state = state;
    o.pid = pid;
    o.tty = std::move(tty);
    return o;
}

platform::Executor baseExecutor(const TerminalInjector::Configuration& c) {
    if (!c.executor)
        throw std::invalid_argument("TerminalInjector needs an executor");
    if (c.sleeper == nullptr)
        throw std::invalid_argument("TerminalInjector needs a sleeper");
    if (c.clock == nullptr)
        throw std::invalid_argument("TerminalInjector needs a clock");
    return *c.executor;
}

std::shared_ptr<const TmuxCommandRunning> tmuxFor(const TerminalInjector::Configuration& c) {
    if (c.tmux)
        return c.tmux;
    return std::make_shared<NoTmux>();
}

bool isDirectory(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_directory(path, ec);
}

const ClaudeTerminalProcess* processWithPid(const std::vector<ClaudeTerminalProcess>& processes,
                                            std::int32_t pid) {
    for (const auto& process : processes) {
        if (process.pid == pid)
            return &process;
    }
    return nullptr;
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

} // namespace

TerminalInjector::Configuration
TerminalInjector::production(const std::filesystem::path& home,
                             std::shared_ptr<const platform::ProcessListing> processes) {
    Configuration c;
    c.registry = std::make_shared<ClaudeSessionRegistry>(home / ".claude" / "sessions",
                                                         std::make_shared<ProcessTableInspector>());
    c.probe = std::make_shared<SystemTerminalProcessProbe>(std::move(processes));
    c.runner = std::make_shared<OsaScriptRunner>(std::chrono::seconds(8));
    SystemTmuxRunner::Options options;
    options.timeout = std::chrono::seconds(5);
    auto tmux = std::make_shared<SystemTmuxRunner>(options);
    c.tmux = tmux;
    c.cursorProbe = std::make_shared<TmuxCursorProbe>(tmux);
    c.verifyAttempts = 8;
    c.verifyInterval = std::chrono::milliseconds(500);
    return c;
}

TerminalInjector::TerminalInjector(Configuration configuration)
    : platform::Actor(baseExecutor(configuration))
    , registry_(std::move(configuration.registry))
    , probe_(std::move(configuration.probe))
    , runner_(std::move(configuration.runner))
    , sleeper_(configuration.sleeper)
    , clock_(configuration.clock)
    , verifyAttempts_(configuration.verifyAttempts)
    , verifyInterval_(configuration.verifyInterval)
    , cursorProbe_(configuration.cursorProbe ? std::move(configuration.cursorProbe)
                                             : std::make_shared<AXTerminalCursorProbe>())
    , directoryExists_(configuration.directoryExists ? std::move(configuration.directoryExists)
                                                     : std::function<bool(const std::string&)>(isDirectory))
    , slashCommandHomeDirectory_(std::move(configuration.slashCommandHomeDirectory))
    , projectsDirectory_(configuration.projectsDirectory
                             ? *configuration.projectsDirectory
                             : std::filesystem::path(domain::FileLocationGuard::readOnlyHomePath()) /
                                   ".claude" / "projects") {
    configuration.runner = runner_;
    auto tmux = tmuxFor(configuration);
    if (!configuration.adapters.empty()) {
        adapters_ = std::move(configuration.adapters);
    } else {
        // The hosts this system has: the desktop terminals' scripting only where it exists, tmux
        // everywhere.
        if constexpr (MacDesktop::present) {
            adapters_.push_back(std::make_shared<TerminalAppAdapter>(runner_, probe_));
            adapters_.push_back(std::make_shared<ITermAdapter>(runner_, probe_));
        }
        adapters_.push_back(std::make_shared<TmuxAdapter>(tmux));
    }
    launcher_ = std::move(configuration.launcher);
    runBlocking_ = configuration.runBlocking
                       ? std::move(configuration.runBlocking)
                       : std::function<Async<void>(std::function<void()>)>(&platform::Runtime::runBlocking);
}

TerminalInjector::~TerminalInjector() = default;

// --- public operations ---

Async<TerminalInjector::Resolution> TerminalInjector::resolve(TerminalInjectTarget target) {
    return isolated<Resolution>(
        [this, target = std::move(target)]() -> Async<Resolution> { co_return resolveOnStrand(target); });
}

Async<TerminalHostAnswer> TerminalInjector::hostRun(TerminalHostRequest request) {
    return isolated<TerminalHostAnswer>([this, request = std::move(request)]() -> Async<TerminalHostAnswer> {
        co_return co_await hostRunOnStrand(request);
    });
}

Async<TerminalHostAnswer> TerminalInjector::hostKeys(std::string tty, std::string keys) {
    return isolated<TerminalHostAnswer>(
        [this, tty = std::move(tty), keys = std::move(keys)]() -> Async<TerminalHostAnswer> {
            co_return co_await hostKeysOnStrand(tty, keys);
        });
}

Async<bool> TerminalInjector::runsUnderWrapper(TerminalInjectTarget target) {
    return isolated<bool>(
        [this, target = std::move(target)]() -> Async<bool> { co_return runsUnderWrapperOnStrand(target); });
}

Async<TerminalInjector::Memory> TerminalInjector::memory() {
    return isolated<Memory>([this]() -> Async<Memory> {
        assertOnStrand();
        Memory m;
        m.viaPeltoPIDs = viaPeltoPIDs_;
        m.nodeClaudePIDs = nodeClaudePIDs_;
        for (const auto& [tty, agent] : agentByTTY_)
            m.agentByTTY[tty] = agent.id;
        m.hostByTTY = hostByTTY_;
        m.ghost = ghost_;
        m.agentBusyByTTY = agentBusyByTTY_;
        m.sessionIdByTTY = sessionIdByTTY_;
        m.lastTypedText = lastTypedText_;
        m.ownPasteNumber = ownPasteNumber_;
        m.popupBlocked = popupBlocked_;
        m.lastSendScreen = lastSendScreen_;
        m.replacedDrafts = replacedDrafts_;
        m.reopensInFlight = reopensInFlight_;
        m.openedAt = openedAt_;
        m.unwrappedReopens = unwrappedReopens_;
        co_return m;
    });
}

Async<TerminalObservation> TerminalInjector::observe(TerminalInjectTarget target) {
    return isolated<TerminalObservation>([this, target = std::move(target)]() -> Async<TerminalObservation> {
        co_return co_await observeOnStrand(target);
    });
}

Async<TerminalObservation> TerminalInjector::observe(std::int32_t pid, std::string tty,
                                                     std::optional<std::string> claudeSessionId,
                                                     std::optional<std::string> cwd) {
    return isolated<TerminalObservation>([this, pid, tty = std::move(tty),
                                          claudeSessionId = std::move(claudeSessionId),
                                          cwd = std::move(cwd)]() -> Async<TerminalObservation> {
        co_return co_await observeProcessOnStrand(pid, tty, claudeSessionId, cwd);
    });
}

Async<bool> TerminalInjector::isOwnQueuedText(TerminalObservation observation) {
    return isolated<bool>([this, observation = std::move(observation)]() -> Async<bool> {
        assertOnStrand();
        std::optional<std::string> lastTyped;
        if (observation.tty) {
            if (auto it = lastTypedText_.find(*observation.tty); it != lastTypedText_.end())
                lastTyped = it->second;
        }
        co_return isOwnQueuedText(observation, lastTyped);
    });
}

Async<std::optional<std::string>> TerminalInjector::takeReplacedDraft(std::string sessionId) {
    return isolated<std::optional<std::string>>(
        [this, sessionId = std::move(sessionId)]() -> Async<std::optional<std::string>> {
            assertOnStrand();
            for (const auto& [tty, session] : sessionIdByTTY_) {
                if (session != sessionId)
                    continue;
                auto draft = replacedDrafts_.find(tty);
                if (draft == replacedDrafts_.end())
                    continue;
                std::string text = std::move(draft->second);
                replacedDrafts_.erase(draft);
                co_return text;
            }
            co_return std::nullopt;
        });
}

Async<std::optional<TerminalObservation>> TerminalInjector::dismissNotice(std::int32_t pid, std::string tty) {
    return isolated<std::optional<TerminalObservation>>(
        [this, pid, tty = std::move(tty)]() -> Async<std::optional<TerminalObservation>> {
            co_return co_await dismissOnStrand(pid, tty);
        });
}

Async<std::optional<TerminalObservation>> TerminalInjector::dismissOnStrand(std::int32_t pid,
                                                                            std::string tty) {
    assertOnStrand();
    TerminalHostAnswer reply;
    try {
        reply = co_await hostRunOnStrand(TerminalHostRequest::send(TerminalHostRequest::devicePath(tty), {}));
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
    if (!reply.is(TerminalHostAnswer::Kind::sent))
        co_return std::nullopt;
    logger().info("dismissed an allowlisted terminal notice");
    co_await sleeper_->sleep(std::chrono::milliseconds(300));
    for (int attempt = 1;; ++attempt) {
        TerminalObservation observation = co_await look(pid, tty);
        if (observation.state == TerminalInjectState::idle)
            co_return observation;
        if (attempt >= 8)
            co_return std::nullopt;
        co_await sleeper_->sleep(std::chrono::milliseconds(500));
    }
}

Async<TerminalScreen> TerminalInjector::resolveSuggestion(TerminalScreen screen, std::string contents,
                                                          std::int32_t, std::string tty,
                                                          std::optional<Time> idleStamp) {
    return isolated<TerminalScreen>([this, screen = std::move(screen), contents = std::move(contents),
                                     tty = std::move(tty), idleStamp]() -> Async<TerminalScreen> {
        co_return co_await resolveSuggestionOnStrand(screen, contents, tty, idleStamp);
    });
}

Async<std::optional<bool>> TerminalInjector::cursorAtBoxEnd(std::string contents, std::string tty) {
    return isolated<std::optional<bool>>(
        [this, contents = std::move(contents), tty = std::move(tty)]() -> Async<std::optional<bool>> {
            assertOnStrand();
            auto reading = co_await cursorReading(contents, tty);
            if (!reading)
                co_return std::nullopt;
            co_return TerminalCursorAnalysis::cursorAtBoxEnd(*reading);
        });
}

// --- observation ---

TerminalInjector::Time TerminalInjector::now() const {
    return clock_->now();
}

std::optional<std::string> TerminalInjector::hostAppName(std::int32_t pid) const {
    const auto table = probe_->processTable().value_or(std::vector<ProcessTableRow>{});
    return TerminalHostApp::name(pid, table);
}

Async<void> TerminalInjector::offStrand(std::function<void()> work) {
    co_await runBlocking_(std::move(work));
    assertOnStrand();
}

Async<std::optional<TerminalCursorReading>> TerminalInjector::cursorReading(std::string screen,
                                                                            std::string tty) {
    assertOnStrand();
    std::optional<TerminalCursorReading> reading;
    // The work holds what it reads, not the injector.
    std::function<void()> work = [probe = cursorProbe_, adapters = adapters_, &reading, &screen, &tty] {
        reading = probe->reading(screen, [&adapters, &tty] { return terminalBounds(adapters, tty); });
    };
    co_await offStrand(std::move(work));
    co_return reading;
}

Async<TerminalObservation> TerminalInjector::observeOnStrand(TerminalInjectTarget target) {
    assertOnStrand();
    bool reachable = probe_->isTerminalAppRunning();
    for (const auto& adapter : adapters_) {
        if (reachable)
            break;
        if (adapter->host() != TerminalHost::terminalApp && adapter->isAvailable())
            reachable = true;
    }

    TerminalObservation observation;
    if (reachable) {
        const Resolution resolution = resolveOnStrand(target);
        switch (resolution.kind) {
        case Resolution::Kind::notFound:
            observation = stateOnly(TerminalInjectState::notAttached);
            break;
        case Resolution::Kind::ambiguous:
            observation = stateOnly(TerminalInjectState::unsupported);
            break;
        case Resolution::Kind::found:
            observation = co_await observeProcessOnStrand(resolution.pid, resolution.tty,
                                                          target.claudeSessionId, target.cwd);
            break;
        }
    } else if (probe_->claudeProcesses().empty()) {
        observation = stateOnly(TerminalInjectState::notAttached);
    } else {
        observation = stateOnly(TerminalInjectState::unsupported);
        const Resolution resolution = resolveOnStrand(target);
        if (resolution.kind == Resolution::Kind::found) {
            observation.pid = resolution.pid;
            observation.hostApp = hostAppName(resolution.pid);
        }
    }
    co_return withSlashCommands(std::move(observation), target);
}

Async<TerminalObservation> TerminalInjector::observeProcessOnStrand(std::int32_t pid, std::string tty,
                                                                    std::optional<std::string> sessionId,
                                                                    std::optional<std::string> cwd) {
    assertOnStrand();
    TerminalHostAnswer answer;
    std::optional<TerminalInjectState> failed;
    try {
        answer =
            co_await hostRunOnStrand(TerminalHostRequest::contents(TerminalHostRequest::devicePath(tty)));
    } catch (const TerminalScriptError& error) {
        failed = error.code == TerminalScriptError::Code::notAuthorized ? TerminalInjectState::unsupported
                                                                        : TerminalInjectState::unknown;
    } catch (const std::exception&) {
        failed = TerminalInjectState::unknown;
    }
    if (failed) {
        if (*failed == TerminalInjectState::unknown)
            logger().notice("observe unknown: rule=applescript-failed");
        co_return stateOnly(*failed, pid, tty);
    }
    if (answer.is(TerminalHostAnswer::Kind::terminalNotRunning))
        co_return stateOnly(TerminalInjectState::notAttached, pid, tty);
    if (answer.is(TerminalHostAnswer::Kind::tabNotFound)) {
        auto observation = stateOnly(TerminalInjectState::unsupported, pid, tty);
        observation.hostApp = hostAppName(pid);
        co_return observation;
    }
    // Any other answer is the screen; a stray reply word is read as its text.
    const std::string contents = answer.word();
    const std::string screenHash = hash(contents);

    auto known = agentByTTY_.find(tty);
    const TerminalAgent agent = known != agentByTTY_.end() ? known->second : TerminalAgent::claude();

    const auto rows = probe_->foregroundRows(tty, pid);
    const bool foreground = agent.usesClaudeRegistry
                                ? TerminalProcessParsing::foregroundIsClaude(
                                      rows, pid, viaPeltoPIDs_.contains(pid), nodeClaudePIDs_.contains(pid))
                                : TerminalProcessParsing::inForegroundGroup(rows, pid);
    if (!foreground) {
        auto observation = stateOnly(TerminalInjectState::unknown, pid, tty);
        if (agent.classify(contents).state == TerminalInjectState::shell)
            observation.state = TerminalInjectState::shell;
        else
            logger().notice("observe unknown: rule=claude-not-foreground-leader");
        observation.screenHash = screenHash;
        co_return observation;
    }

    TerminalScreen screen = agent.classify(contents);

    std::optional<std::map<std::string, ClaudeLiveStatus>> statuses;
    std::optional<ClaudeLiveStatus> status;
    if (agent.usesClaudeRegistry && registry_ && (sessionId || sessionIdByTTY_.contains(tty))) {
        statuses = registry_->sessionStatuses();
    }
    if (agent.usesClaudeRegistry && sessionId && statuses) {
        if (auto it = statuses->find(*sessionId); it != statuses->end())
            status = it->second;
    }
    std::optional<Time> idleStamp;
    if (status && status->state == "idle")
        idleStamp =
            Time(std::chrono::duration_cast<Time::duration>(std::chrono::milliseconds(status->stamp)));

    if (agent.usesClaudeRegistry)
        screen = co_await resolveSuggestionOnStrand(std::move(screen), contents, tty, idleStamp);

    std::optional<TranscriptTurnEnd::Verdict> verdict;
    if (status && status->state == "busy" && screen.state == TerminalInjectState::idle && sessionId && cwd)
        verdict = TranscriptTurnEnd::read(projectsDirectory_, *cwd, *sessionId);

    if (sessionId)
        sessionIdByTTY_.insert_or_assign(tty, *sessionId);
    if (agent.usesClaudeRegistry) {
        std::optional<std::string> id = sessionId;
        if (!id) {
            if (auto it = sessionIdByTTY_.find(tty); it != sessionIdByTTY_.end())
                id = it->second;
        }
        if (id) {
            bool busy = false;
            if (statuses) {
                auto it = statuses->find(*id);
                busy = it != statuses->end() && it->second.state == "busy";
            }
            agentBusyByTTY_.insert_or_assign(tty, busy);
        }
    }

    const std::optional<std::string> registryState =
        status ? std::optional<std::string>(status->state) : std::nullopt;
    const TerminalInjectState state = reconcile(screen.state, registryState, verdict);
    const std::string registryName = registryState.value_or("none");
    if (state == TerminalInjectState::unknown)
        logger().notice("observe unknown: rule=screen-unrecognised registry=" + registryName);
    else if (state != screen.state)
        logger().info("observe " + std::string(wireName(state)) + ": registry=" + registryName +
                      " screen=" + std::string(wireName(screen.state)));

    TerminalObservation observation = stateOnly(state, pid, tty);
    observation.options = screen.options;
    observation.screenHash = screenHash;
    observation.screen = contents;
    if (screen.backgroundTasks > 0)
        observation.backgroundTasks = screen.backgroundTasks;
    if (auto it = agentBusyByTTY_.find(tty); it != agentBusyByTTY_.end())
        observation.agentBusy = it->second;
    switch (state) {
    case TerminalInjectState::idle:
        observation.suggestion = screen.suggestion;
        break;
    case TerminalInjectState::waitingApproval:
        observation.approvalPrompt = screen.approvalPrompt;
        break;
    case TerminalInjectState::unsupportedDialog:
        observation.choice = screen.choice;
        observation.submitDigit = screen.submitDigit;
        observation.choiceSubmit = screen.choiceSubmit;
        observation.menu = screen.menu;
        break;
    case TerminalInjectState::draft:
        observation.draft = screen.draft;
        break;
    default:
        break;
    }
    co_return observation;
}

TerminalObservation TerminalInjector::withSlashCommands(TerminalObservation observation,
                                                        const TerminalInjectTarget& target) {
    assertOnStrand();
    std::string key = target.agent.id;
    key.push_back('\0');
    key += TerminalMirrorSettings::canonical(target.cwd);
    const Time current = now();
    auto cached = slashCommandCache_.find(key);
    if (cached != slashCommandCache_.end() && current - cached->second.first < slashCommandLifetime) {
        observation.slashCommands = cached->second.second;
        return observation;
    }
    std::optional<std::filesystem::path> home;
    if (slashCommandHomeDirectory_)
        home = std::filesystem::path(*slashCommandHomeDirectory_);
    auto commands = TerminalSlashCommandDiscovery::commands(target.agent.id, target.cwd, home);
    if (slashCommandCache_.size() >= slashCommandCacheLimit)
        slashCommandCache_.clear();
    slashCommandCache_.insert_or_assign(key, std::make_pair(current, commands));
    observation.slashCommands = std::move(commands);
    return observation;
}

std::optional<std::array<int, 4>>
TerminalInjector::terminalBounds(const std::vector<std::shared_ptr<const TerminalHostAdapter>>& adapters,
                                 const std::string& tty) {
    // Only the first desktop terminal reports its window's bounds; where it is unavailable (always
    // here) nothing is asked.
    std::string reply;
    try {
        const auto adapter = std::find_if(adapters.begin(), adapters.end(), [](const auto& a) {
            return a->host() == TerminalHost::terminalApp && a->isAvailable();
        });
        if (adapter == adapters.end())
            return std::nullopt;
        reply = (*adapter)->run(TerminalHostRequest::bounds(TerminalHostRequest::devicePath(tty))).word();
    } catch (const std::exception&) {
        return std::nullopt;
    }
    std::vector<int> numbers;
    std::size_t start = 0;
    while (start <= reply.size()) {
        const std::size_t end = std::min(reply.find(',', start), reply.size());
        std::string piece = reply.substr(start, end - start);
        start = end + 1;
        const auto first = piece.find_first_not_of(" \t");
        if (first == std::string::npos)
            continue;
        piece = piece.substr(first, piece.find_last_not_of(" \t") - first + 1);
        std::size_t used = 0;
        try {
            const int value = std::stoi(piece, &used, 10);
            if (used == piece.size())
                numbers.push_back(value);
        } catch (const std::exception&) {
            // Not a number: left out, and the count check below refuses the reply.
        }
    }
    if (numbers.size() != 4)
        return std::nullopt;
    return std::array<int, 4>{numbers[0], numbers[1], numbers[2], numbers[3]};
}

Async<TerminalScreen> TerminalInjector::resolveSuggestionOnStrand(TerminalScreen screen, std::string contents,
                                                                  std::string tty,
                                                                  std::optional<Time> idleStamp) {
    assertOnStrand();
    const bool timing = ghost_[tty].update(screen.state, screen.boxText, now(), idleStamp);
    if (screen.state != TerminalInjectState::draft)
        co_return screen;
    bool decided = timing;
    bool byCursor = false;
    if (auto reading = co_await cursorReading(contents, tty)) {
        if (auto atStart = TerminalCursorAnalysis::cursorAtBoxTextStart(*reading)) {
            decided = *atStart;
            byCursor = true;
        }
    }
    if (!decided)
        co_return screen;
    logger().info(std::string("observe idle: ghost suggestion via ") + (byCursor ? "cursor" : "timing"));
    screen.state = TerminalInjectState::idle;
    screen.draft.reset();
    screen.suggestion = screen.boxText;
    co_return screen;
}

TerminalInjectState TerminalInjector::reconcile(TerminalInjectState screen,
                                                const std::optional<std::string>& registry,
                                                std::optional<TranscriptTurnEnd::Verdict> turnEnded) {
    if (screen != TerminalInjectState::idle || !registry)
        return screen;
    if (*registry == "busy" && turnEnded != TranscriptTurnEnd::Verdict::ended)
        return TerminalInjectState::busy;
    return TerminalInjectState::idle;
}

std::string TerminalInjector::compact(std::string_view text) {
    std::string out;
    for (const char32_t c : platform::text::codePoints(text)) {
        if (c == U'\u00a0' || platform::text::isWhiteSpace(c))
            continue;
        out += platform::text::utf8(c);
    }
    return out;
}

bool TerminalInjector::isOwnQueuedText(const TerminalObservation& observation,
                                       const std::optional<std::string>& lastTyped) {
    if (observation.state != TerminalInjectState::draft || !observation.agentBusy || !observation.tty ||
        !lastTyped)
        return false;
    const std::string draft = compact(observation.draft.value_or(std::string()));
    return !draft.empty() && draft == compact(*lastTyped);
}

// --- resolution ---

TerminalInjector::Resolution TerminalInjector::foundProcess(const TerminalInjectTarget& target,
                                                            const ClaudeTerminalProcess& process) {
    if (process.viaPelto)
        viaPeltoPIDs_.insert(process.pid);
    if (TerminalProcessParsing::isNodeLaunchedClaude(process.command))
        nodeClaudePIDs_.insert(process.pid);
    agentByTTY_.insert_or_assign(process.tty, target.agent);
    return Resolution::found(process.pid, process.tty);
}

TerminalInjector::Resolution TerminalInjector::resolveOnStrand(const TerminalInjectTarget& target) {
    assertOnStrand();
    const std::string cwd = TerminalMirrorSettings::canonical(target.cwd);

    if (target.pinned) {
        const PinnedProcess& pin = *target.pinned;
        if (target.agent.id == TerminalAgent::claude().id) {
            // The pid alone decides: a Claude Code process keeps its pid for its whole life, its tty is
            // what we want to learn.
            const auto process = probe_->claudeProcess(pin.pid);
            return process ? foundProcess(target, *process) : Resolution::notFound();
        }
        if (!pin.tty.starts_with("ttys") && !pin.tty.starts_with("pts/"))
            return Resolution::notFound();
        const auto table = probe_->processTable().value_or(std::vector<ProcessTableRow>{});
        for (const auto& row : table) {
            if (row.pid == pin.pid && row.tty == pin.tty) {
                agentByTTY_.insert_or_assign(pin.tty, target.agent);
                return Resolution::found(pin.pid, pin.tty);
            }
        }
        return Resolution::notFound();
    }

    std::set<std::int32_t> excluded;
    if (registry_) {
        if (auto entries = registry_->validatedEntries()) {
            std::vector<ClaudeRegistryEntry> mine;
            for (const auto& entry : *entries) {
                if (entry.sessionId == target.claudeSessionId)
                    mine.push_back(entry);
            }
            if (mine.size() == 1) {
                // The registry names the process: only that one is read, not the table.
                const auto process = probe_->claudeProcess(mine.front().pid);
                return process ? foundProcess(target, *process) : Resolution::notFound();
            }
            if (mine.size() > 1)
                return Resolution::ambiguous();
            for (const auto& entry : *entries)
                excluded.insert(entry.pid);
        }
    }

    const std::vector<ClaudeTerminalProcess> processes = probe_->claudeProcesses();
    std::vector<const ClaudeTerminalProcess*> candidates;
    for (const auto& process : processes) {
        if (process.viaPelto && !contains(process.command, target.claudeSessionId))
            continue;
        if (excluded.contains(process.pid))
            continue;
        if (!process.cwd)
            continue;
        if (TerminalMirrorSettings::canonical(*process.cwd) != cwd)
            continue;
        candidates.push_back(&process);
    }
    std::vector<const ClaudeTerminalProcess*> named;
    for (const auto* process : candidates) {
        if (contains(process->command, target.claudeSessionId))
            named.push_back(process);
    }
    if (named.empty()) {
        for (const auto* process : candidates) {
            if (!namesAnotherSession(process->command, target.claudeSessionId))
                named.push_back(process);
        }
    }
    if (named.size() == 1)
        return foundProcess(target, *named.front());
    if (named.size() > 1)
        return Resolution::ambiguous();
    return Resolution::notFound();
}

bool TerminalInjector::runsUnderWrapperOnStrand(const TerminalInjectTarget& target) {
    assertOnStrand();
    const Resolution resolution = resolveOnStrand(target);
    if (resolution.kind != Resolution::Kind::found)
        return true;
    const auto processes = probe_->claudeProcesses();
    const auto* process = processWithPid(processes, resolution.pid);
    return process ? process->viaPelto : true;
}

// --- host dispatch ---

namespace {

/// Asks the hosts in order until one shows the terminal; runs off the strand. `answeredBy` is the
/// host that answered for it, `firstError` the first host that could not be reached.
void askHosts(const std::vector<std::shared_ptr<const TerminalHostAdapter>>& order,
              const TerminalHostRequest& request, TerminalHostAnswer& reply,
              std::optional<TerminalHost>& answeredBy, std::optional<TerminalScriptError>& firstError) {
    reply = TerminalHostAnswer::tabNotFound();
    for (const auto& adapter : order) {
        if (!adapter->isAvailable())
            continue;
        TerminalHostAnswer answer;
        try {
            answer = adapter->run(request);
        } catch (const TerminalScriptError& error) {
            if (!firstError)
                firstError = error;
            continue;
        }
        if (answer.is(TerminalHostAnswer::Kind::tabNotFound) ||
            answer.is(TerminalHostAnswer::Kind::terminalNotRunning)) {
            reply = std::move(answer);
            continue;
        }
        reply = std::move(answer);
        answeredBy = adapter->host();
        return;
    }
}

} // namespace

Async<TerminalHostAnswer> TerminalInjector::hostRunOnStrand(TerminalHostRequest request) {
    assertOnStrand();
    if (request.device.empty())
        co_return TerminalHostAnswer::tabNotFound();
    const std::string key = request.tty();

    std::vector<std::shared_ptr<const TerminalHostAdapter>> order = adapters_;
    if (auto known = hostByTTY_.find(key); known != hostByTTY_.end()) {
        auto first = std::find_if(order.begin(), order.end(),
                                  [&](const auto& adapter) { return adapter->host() == known->second; });
        if (first != order.end())
            std::rotate(order.begin(), first, first + 1);
    }

    TerminalHostAnswer reply;
    std::optional<TerminalHost> answeredBy;
    std::optional<TerminalScriptError> firstError;
    std::function<void()> work = [&order, &request, &reply, &answeredBy, &firstError] {
        askHosts(order, request, reply, answeredBy, firstError);
    };
    co_await offStrand(std::move(work));
    if (answeredBy) {
        hostByTTY_.insert_or_assign(key, *answeredBy);
        co_return reply;
    }
    if (firstError && reply.is(TerminalHostAnswer::Kind::tabNotFound))
        throw *firstError;
    co_return reply;
}

Async<TerminalHostAnswer> TerminalInjector::hostKeysOnStrand(std::string tty, std::string keys) {
    assertOnStrand();
    const std::string device = TerminalHostRequest::devicePath(tty);
    TerminalHostAnswer reply = co_await hostRunOnStrand(TerminalHostRequest::keys(device, keys));
    if (reply.is(TerminalHostAnswer::Kind::noRawKeys))
        reply = co_await hostRunOnStrand(TerminalHostRequest::send(device, keys));
    co_return reply;
}

// --- helpers ---

bool TerminalInjector::namesAnotherSession(std::string_view command, std::string_view mine) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (start <= command.size()) {
        const std::size_t end = std::min(command.find(' ', start), command.size());
        if (end > start)
            fields.push_back(command.substr(start, end - start));
        start = end + 1;
    }
    for (std::size_t i = 0; i + 1 < fields.size(); ++i) {
        if (fields[i] != "--resume" && fields[i] != "-r")
            continue;
        const std::string_view next = fields[i + 1];
        if (TerminalTakeoverIDs::looksLikeUUID(next) && next != mine)
            return true;
    }
    return false;
}

std::string TerminalInjector::hash(std::string_view text) {
    static constexpr char digits[] = "0123456789abcdef";
    const auto digest = platform::Digest::sha256(text);
    std::string out;
    out.reserve(16);
    for (std::size_t i = 0; i < 8; ++i) {
        out.push_back(digits[digest[i] >> 4]);
        out.push_back(digits[digest[i] & 0x0f]);
    }
    return out;
}

std::string TerminalInjector::sanitize(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 && byte != '\t' && byte != '\n')
            continue;
        if (byte == 0x7f)
            continue;
        // U+0080 to U+009F are encoded as 0xC2 followed by 0x80 to 0x9F; 0xC2 is always a lead byte.
        if (byte == 0xc2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9f) {
                ++i;
                continue;
            }
        }
        out.push_back(static_cast<char>(byte));
    }
    return out;
}

} // namespace zentrova::app
