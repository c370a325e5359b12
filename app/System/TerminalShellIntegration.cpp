#include "app/System/TerminalShellIntegration.hpp"

#include "app/Localization/AppResources.hpp"
#include "app/Migration/HomeDirMigration.hpp"
#include "platform/DefaultsStore.hpp"
#include "platform/Files.hpp"
#include "platform/Log.hpp"
#include "platform/text/Text.hpp"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace zentrova::app {

namespace fs = std::filesystem;

namespace {

const platform::Logger& integrationLog() {
    static const platform::Logger logger(platform::logSubsystem, "shell-integration");
    return logger;
}

std::string shellJoined(const std::vector<std::string>& words) {
    std::string out;
    for (const auto& word : words) {
        if (!out.empty())
            out += "|";
        out += word;
    }
    return out;
}

const char* const nestedSessionVariables = "CLAUDECODE CLAUDE_CODE_CHILD_SESSION CLAUDE_CODE_SESSION_ID "
                                           "CLAUDE_CODE_SESSION_ATTENDED CLAUDE_CODE_MESSAGING_SOCKET "
                                           "CLAUDE_CODE_MESSAGING_TOKEN CLAUDE_PID";

/// The probe: runs node --version detached from the terminal (a session of its own, no terminal
/// input), at most 5 s and 128 bytes of answer; exits 0 for a version, 1 otherwise, and the signal's
/// status when the user interrupts it.
const char* const probeProgram =
    "pipe(my $r, my $w) or exit 1; my $pid = fork(); defined $pid or exit 1; "
    "if ($pid == 0) { close $r; defined(setsid()) or exit 1; open(STDIN, \"<\", \"/dev/null\") or exit 1; "
    "open(STDOUT, \">&\", $w) or exit 1; open(STDERR, \">\", \"/dev/null\") or exit 1; "
    "exec { $ARGV[0] } $ARGV[0], \"--version\"; exit 1; } "
    "close $w; my $end = sub { kill 9, $pid; waitpid $pid, 0; exit $_[0]; }; "
    "$SIG{ALRM} = sub { $end->(124) }; $SIG{HUP} = sub { $end->(129) }; $SIG{INT} = sub { $end->(130) }; "
    "$SIG{QUIT} = sub { $end->(131) }; $SIG{TERM} = sub { $end->(143) }; alarm 5; my $out = \"\"; "
    "while (1) { my $n = sysread($r, my $chunk, 128); if (!defined $n) { next if $!{EINTR}; $end->(1); } "
    "last if $n == 0; $out .= $chunk; $end->(1) if length($out) > 128; } "
    "waitpid $pid, 0; my $status = $?; alarm 0; "
    "exit(($status == 0 && $out =~ /\\Av[0-9]+\\.[0-9]+\\.[0-9]+(?:[-+][0-9A-Za-z.-]+)?\\s*\\z/) ? 0 : 1);";

bool shellFileExists(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

constexpr const char* notTextReason = "不是可读的 UTF-8 文本，未作修改";

} // namespace

TerminalShellIntegration::IntegrationError::IntegrationError(Kind k, std::string d)
    : std::runtime_error(k == Kind::runtimeUnavailable ? runtimeUnavailableText : writeFailedPrefix + d)
    , kind(k)
    , detail(std::move(d)) {}

std::string TerminalShellIntegration::IntegrationError::localizedDescription() const {
    if (kind == Kind::runtimeUnavailable)
        return AppResources::tr(runtimeUnavailableText);
    return AppResources::tr(writeFailedPrefix) + detail;
}

const std::vector<std::string>& TerminalShellIntegration::claudeSubcommands() {
    static const std::vector<std::string> words{
        "agents", "auth",    "config",      "doctor", "install", "mcp", "migrate-installer",
        "plugin", "plugins", "setup-token", "update", "upgrade"};
    return words;
}

const std::vector<std::string>& TerminalShellIntegration::valueOptions() {
    static const std::vector<std::string> words{"--model",
                                                "--fallback-model",
                                                "--permission-mode",
                                                "--session-id",
                                                "--settings",
                                                "--append-system-prompt",
                                                "--system-prompt",
                                                "--output-format",
                                                "--input-format",
                                                "--max-turns",
                                                "--agent",
                                                "--agents",
                                                "--plugin-dir",
                                                "--mcp-config",
                                                "--add-dir",
                                                "--allowedTools",
                                                "--allowed-tools",
                                                "--disallowedTools",
                                                "--disallowed-tools",
                                                "--permission-prompt-tool",
                                                "--setting-sources",
                                                "--betas",
                                                "--effort",
                                                "-n",
                                                "--name"};
    return words;
}

const std::string& TerminalShellIntegration::plainShellFunctions() {
    static const std::string text = [] {
        const std::string kept = shellJoined(claudeSubcommands()) +
                                 "|-p|--print|-h|--help|-v|--version|-c|--continue|-r|--resume|--model|--";
        std::string t;
        t += "kx_log_fallback() (\n";
        t += "  umask 077\n";
        t += "  kx_reason=$1\n";
        t += "  shift\n";
        t += "  kx_argv=claude\n";
        t += "  kx_count=0\n";
        t += "  for kx_arg in \"$@\"; do\n";
        t += "    kx_count=$((kx_count + 1))\n";
        t += "    if [ \"$kx_count\" -gt 32 ]; then\n";
        t += "      kx_argv=\"$kx_argv [...]\"\n";
        t += "      break\n";
        t += "    fi\n";
        t += "    case \"$kx_arg\" in\n";
        t += "      " + kept + ") kx_argv=\"$kx_argv $kx_arg\" ;;\n";
        t += "      *) kx_argv=\"$kx_argv [redacted]\" ;;\n";
        t += "    esac\n";
        t += "  done\n";
        t += "  kx_log_dir=\"$HOME/.zentrova/logs\"\n";
        t += "  /bin/mkdir -p \"$kx_log_dir\" || exit 1\n";
        t += "  kx_log=\"$kx_log_dir/terminal-fallback.log\"\n";
        t += "  if [ -f \"$kx_log\" ]; then\n";
        t += "    kx_size=$(/usr/bin/wc -c < \"$kx_log\") || kx_size=0\n";
        t += "    if [ \"${kx_size:-0}\" -gt 262144 ]; then\n";
        t += "      /bin/mv -f \"$kx_log\" \"$kx_log.1\"\n";
        t += "    fi\n";
        t += "  fi\n";
        t += "  printf '%s reason=%s argv=%s\\n' \"$(/bin/date -u '+%Y-%m-%dT%H:%M:%SZ')\" \"$kx_reason\" "
             "\"$kx_argv\" >> \"$kx_log\"\n";
        t += ") 2>/dev/null\n";
        t += "plain() {\n";
        t += "  kx_reason=$1\n";
        t += "  shift\n";
        t +=
            "  kx_log_fallback \"$kx_reason\" \"$@\" || printf 'Zentrova: could not record terminal fallback "
            "(%s).\\n' \"$kx_reason\" >&2\n";
        t += "  if [ -t 0 ] && [ -t 1 ]; then\n";
        t += "    # Keep native transcripts eligible for the daemon adopter; do not add an opt-out or "
             "managed-session marker.\n";
        t += std::string("    unset ") + nestedSessionVariables + "\n";
        t += "    case \"$kx_reason\" in\n";
        t += "      opt-out|non-interactive|subcommand|non-interactive-flag) ;;\n";
        t += "      *) printf 'Zentrova: using plain claude (%s); see "
             "~/.zentrova/logs/terminal-fallback.log.\\n' "
             "\"$kx_reason\" >&2 ;;\n";
        t += "    esac\n";
        t += "  fi\n";
        t += "  # env searches PATH without re-entering zsh's claude function when the shim is missing.\n";
        t += "  exec /usr/bin/env claude \"$@\"\n";
        t += "}\n";
        return t;
    }();
    return text;
}

std::string TerminalShellIntegration::singleQuoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

std::string TerminalShellIntegration::shimScript(const std::string& node, const std::string& entry,
                                                 const std::optional<std::string>& home) {
    std::string s;
    s += "#!/bin/sh\n";
    s += "# Managed by Zentrova (terminal claude sync to phone). Removed again when the option is switched "
         "off.\n";
    s += "# Runs claude through the bundled Zentrova runtime so the phone can continue this terminal "
         "session.\n";
    s += "# Escape hatches: `command claude`, ZENTROVA_PLAIN=1, or a non-interactive call.\n";
    s += "KX_NODE=" + singleQuoted(node) + "\n";
    s += "KX_ENTRY=" + singleQuoted(entry) + "\n";
    s += plainShellFunctions();
    s += "[ -n \"$ZENTROVA_PLAIN\" ] && plain opt-out \"$@\"\n";
    s += "[ -t 0 ] && [ -t 1 ] || plain non-interactive \"$@\"\n";
    s += "# Only interactive sessions: subcommands (mcp, update, ...), -p/--print and --help/--version stay "
         "plain.\n";
    s += "# TERMCLAUDE: a leading prompt (`claude \"do X\"`) is an interactive session too and runs through "
         "the "
         "runtime.\n";
    s +=
        "# The first positional word decides, after skipping leading options (and the values of value-taking "
        "options):\n";
    s += "# `claude --model x mcp list` is a subcommand, `claude \"do X\"` and `claude --resume <id>` are "
         "interactive.\n";
    s += "kx_skip=0\n";
    s += "for kx_arg in \"$@\"; do\n";
    s += "  if [ \"$kx_skip\" = 1 ]; then\n";
    s += "    kx_skip=0\n";
    s += "    continue\n";
    s += "  fi\n";
    s += "  case \"$kx_arg\" in\n";
    s += "    --) break ;;\n";
    s += "    " + shellJoined(valueOptions()) + ") kx_skip=1 ;;\n";
    s += "    -*) ;;\n";
    s += "    " + shellJoined(claudeSubcommands()) + ") plain subcommand \"$@\" ;;\n";
    s += "    *) break ;;\n";
    s += "  esac\n";
    s += "done\n";
    s += "for kx_arg in \"$@\"; do\n";
    s += "  case \"$kx_arg\" in\n";
    s += "    --) break ;;\n";
    s += "    -p|--print|-h|--help|-v|--version) plain non-interactive-flag \"$@\" ;;\n";
    s += "  esac\n";
    s += "done\n";
    s += "[ -x \"$KX_NODE\" ] || plain node-missing \"$@\"\n";
    s += "[ -f \"$KX_ENTRY\" ] || plain entry-missing \"$@\"\n";
    s += "# Not paired yet: pelto would start its login flow inside the terminal.\n";
    s +=
        "KX_HOME=" + (home ? singleQuoted(*home) : std::string("\"${ZENTROVA_HOME_DIR:-$HOME/.zentrova}\"")) +
        "\n";
    s += "[ -s \"$KX_HOME/access.key\" ] || plain unpaired \"$@\"\n";
    s += "# Reject stubs/broken runtimes without an unbounded, terminal-attached command substitution.\n";
    s += std::string("if /usr/bin/perl -MPOSIX=setsid -e '") + probeProgram +
         "' \"$KX_NODE\" </dev/null >/dev/null 2>&1; then :; else\n";
    s += "  kx_probe_status=$?\n";
    s += "  case \"$kx_probe_status\" in\n";
    s += "    124)\n";
    s += "      # A slow but present runtime (cold start, Gatekeeper scan) still wraps: a synced "
         "conversation wins.\n";
    s += "      ;;\n";
    s += "    129|130|131|143) exit \"$kx_probe_status\" ;;\n";
    s += "    *) plain node-probe-failed \"$@\" ;;\n";
    s += "  esac\n";
    s += "fi\n";
    s += home ? "ZENTROVA_HOME_DIR=\"$KX_HOME\"; export ZENTROVA_HOME_DIR\n" : "\n";
    s +=
        "# RESUMESYNC: a terminal started from inside another Claude Code session carries its nested-session "
        "markers; Claude\n";
    s += "# would then stop saving the transcript and the phone would see nothing of this conversation.\n";
    s += std::string("unset ") + nestedSessionVariables + "\n";
    s += "exec \"$KX_NODE\" --no-warnings --no-deprecation \"$KX_ENTRY\" claude \"$@\"\n";
    return s;
}

const std::string& TerminalShellIntegration::block() {
    static const std::string text =
        std::string(beginMarker) + "\n" + "unalias claude 2>/dev/null\n" + "claude() {\n" +
        "  if [ -x \"$HOME/.zentrova/bin/claude-zentrova\" ]; then\n" +
        "    \"$HOME/.zentrova/bin/claude-zentrova\" \"$@\"\n" + "  else\n" + "    (\n" + "      " +
        plainShellFunctions() + "      plain shim-missing \"$@\"\n" + "    )\n" + "  fi\n" + "}\n" +
        endMarker + "\n";
    return text;
}

std::vector<std::string> TerminalShellIntegration::targetRCFiles() const {
    std::vector<std::string> files{".zshrc"};
    if (shellFileExists(homeDirectory / ".bashrc"))
        files.emplace_back(".bashrc");
    return files;
}

TerminalShellIntegration::Read TerminalShellIntegration::readRC(const fs::path& file, std::string& text) {
    text.clear();
    try {
        auto bytes = platform::Files::read(file);
        if (!bytes)
            return Read::missing;
        if (!platform::text::isValidUTF8(*bytes))
            return Read::unusable;
        text = std::move(*bytes);
        return Read::text;
    } catch (const std::exception&) {
        return Read::unusable;
    }
}

void TerminalShellIntegration::write(const std::string& text, const fs::path& file, unsigned newMode) {
    auto target = file;
    std::error_code ec;
    // A dotfile kept as a link (a dotfiles checkout) is written where the link points.
    if (fs::is_symlink(target, ec)) {
        auto resolved = fs::weakly_canonical(target, ec);
        if (ec)
            throw IntegrationError(IntegrationError::Kind::writeFailed, file.string() + "：" + ec.message());
        target = resolved;
    }
    platform::WriteOptions options;
    options.createParents = false;
    options.fileMode = newMode;
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0)
        options.fileMode = st.st_mode & 07777;
    try {
        platform::Files::writeAtomically(target, text, options);
    } catch (const std::exception& error) {
        throw IntegrationError(IntegrationError::Kind::writeFailed, file.string() + "：" + error.what());
    }
}

void TerminalShellIntegration::writeShim(const std::string& node) const {
    try {
        platform::Files::createDirectories(shimPath().parent_path());
    } catch (const std::exception& error) {
        throw IntegrationError(IntegrationError::Kind::writeFailed,
                               shimPath().parent_path().string() + "：" + error.what());
    }
    std::optional<std::string> home;
    if (dataHome)
        home = dataHome->string();
    write(shimScript(node, entryPath, home), shimPath(), 0755);
    if (::chmod(shimPath().c_str(), 0755) != 0)
        throw IntegrationError(IntegrationError::Kind::writeFailed,
                               shimPath().string() + "：" + std::strerror(errno));
}

bool TerminalShellIntegration::isInstalled() const {
    if (!shellFileExists(shimPath()))
        return false;
    std::string text;
    readRC(homeDirectory / ".zshrc", text);
    if (text.find(beginMarker) != std::string::npos)
        return true;
    readRC(homeDirectory / ".bashrc", text);
    return text.find(beginMarker) != std::string::npos;
}

void TerminalShellIntegration::install() const {
    if (!nodePath)
        throw IntegrationError(IntegrationError::Kind::runtimeUnavailable, {});
    // Every rc file is read first: one that cannot be read as text stops the install before anything
    // is written, and is never replaced by the block alone.
    std::vector<std::pair<fs::path, std::string>> files;
    for (const auto& name : targetRCFiles()) {
        const auto file = homeDirectory / name;
        std::string text;
        if (readRC(file, text) == Read::unusable)
            throw IntegrationError(IntegrationError::Kind::writeFailed,
                                   file.string() + "：" + AppResources::tr(notTextReason));
        files.emplace_back(file, std::move(text));
    }
    writeShim(*nodePath);
    for (const auto& [file, text] : files) {
        auto rest = removingBlock(text);
        std::string updated;
        if (rest.empty()) {
            updated = block();
        } else {
            updated = rest;
            if (updated.back() != '\n')
                updated += "\n";
            updated += "\n" + block();
        }
        write(updated, file);
    }
}

void TerminalShellIntegration::refreshShimIfInstalled() const {
    if (!isInstalled() || !nodePath)
        return;
    try {
        writeShim(*nodePath);
    } catch (const IntegrationError&) {
        // The old shim keeps working until the next refresh writes it.
        integrationLog().error("refreshing the shell integration's shim failed");
    }
    for (const auto* name : {".zshrc", ".bashrc"}) {
        const auto file = homeDirectory / name;
        std::string text;
        if (readRC(file, text) != Read::text)
            continue;
        const auto replaced = replacingManagedBlock(text, block());
        if (!replaced || *replaced == text)
            continue;
        try {
            write(*replaced, file);
        } catch (const IntegrationError&) {
            // The file keeps its older block, which still works; the next refresh tries again.
            integrationLog().error(std::string("refreshing the shell integration in ~/") + name + " failed");
        }
    }
}

void TerminalShellIntegration::uninstall() const {
    for (const auto* name : {".zshrc", ".bashrc"}) {
        const auto file = homeDirectory / name;
        std::string text;
        const auto read = readRC(file, text);
        if (read != Read::text || text.find(beginMarker) == std::string::npos)
            continue;
        const auto rest = removingBlock(text);
        if (rest == text)
            continue; // a block damaged by hand stays as it is
        if (!rest.empty()) {
            write(rest, file);
        } else {
            std::error_code ec;
            fs::remove(file, ec);
        }
    }
    std::error_code ec;
    fs::remove(shimPath(), ec);
    const auto bin = shimPath().parent_path();
    if (fs::is_directory(bin, ec) && fs::is_empty(bin, ec) && !ec)
        fs::remove(bin, ec);
}

std::optional<std::string> TerminalShellIntegration::replacingManagedBlock(const std::string& text,
                                                                           const std::string& newBlock) {
    const auto begin = text.find(beginMarker);
    if (begin == std::string::npos)
        return std::nullopt;
    const auto end = text.find(endMarker, begin);
    if (end == std::string::npos)
        return std::nullopt;
    const auto lineStart = text.rfind('\n', begin == 0 ? 0 : begin - 1);
    const std::size_t start = (begin == 0 || lineStart == std::string::npos) ? 0 : lineStart + 1;
    const auto newline = text.find('\n', end);
    const std::size_t stop = newline == std::string::npos ? text.size() : newline + 1;
    return text.substr(0, start) + newBlock + text.substr(stop);
}

std::string TerminalShellIntegration::removingBlock(const std::string& text) {
    const auto begin = text.find(beginMarker);
    if (begin == std::string::npos)
        return text;
    const auto end = text.find(endMarker, begin);
    if (end == std::string::npos)
        return text;
    const auto lineStart = text.rfind('\n', begin == 0 ? 0 : begin - 1);
    const std::size_t start = (begin == 0 || lineStart == std::string::npos) ? 0 : lineStart + 1;
    const auto newline = text.find('\n', end);
    const std::size_t stop = newline == std::string::npos ? text.size() : newline + 1;
    auto prefix = text.substr(0, start);
    if (prefix.size() >= 2 && prefix.compare(prefix.size() - 2, 2, "\n\n") == 0)
        prefix.pop_back();
    else if (prefix == "\n")
        prefix.clear();
    return prefix + text.substr(stop);
}

// MARK: - The earlier product's integration

bool TerminalShellIntegration::isGeneratedShim(const std::string& text) {
    return text.rfind("#!/bin/sh\n# Managed by ", 0) == 0 &&
           text.find("Removed again when the option is switched off") != std::string::npos &&
           text.find("KX_NODE=") != std::string::npos;
}

TerminalShellIntegration::ShellMigrationReport
TerminalShellIntegration::migrateOldInstallOnce(platform::DefaultsStore& defaults,
                                                std::chrono::system_clock::time_point now) const {
    ShellMigrationReport report;
    if (defaults.boolValue(migrationDoneKey)) {
        report.finished = true;
        return report;
    }
    auto renamed = [](std::string text) {
        replaceAll(text, oldBeginMarker, beginMarker);
        replaceAll(text, oldEndMarker, endMarker);
        return text;
    };
    std::vector<std::pair<std::string, std::string>> candidates;
    for (const auto* name : {".zshrc", ".bashrc"}) {
        std::string text;
        if (readRC(homeDirectory / name, text) != Read::text)
            continue;
        bool candidate = text.find(oldBeginMarker) != std::string::npos;
        if (!candidate) {
            const auto current = renamed(text);
            const auto begin = current.find(beginMarker);
            const auto end = begin == std::string::npos ? std::string::npos : current.find(endMarker, begin);
            if (end != std::string::npos) {
                const auto inner = current.substr(begin, end + std::strlen(endMarker) - begin);
                candidate = inner.find(".brightkeel/bin") != std::string::npos;
            }
        }
        if (candidate)
            candidates.emplace_back(name, std::move(text));
    }
    std::optional<std::string> oldShim;
    {
        std::string text;
        if (readRC(homeDirectory / oldShimRelativePath, text) == Read::text)
            oldShim = std::move(text);
    }
    if (candidates.empty() && !oldShim) {
        defaults.set(migrationDoneKey, platform::DefaultsValue(true));
        report.finished = true;
        return report;
    }
    if (!candidates.empty()) {
        if (!nodePath) {
            report.problem = "no bundled runtime";
            return report;
        }
        try {
            writeShim(*nodePath);
        } catch (const IntegrationError& error) {
            report.problem = std::string("new shim: ") + error.what();
            return report;
        }
        const auto stamp = HomeDirMigration::utcStamp(now);
        bool failed = false;
        for (const auto& [name, text] : candidates) {
            const auto backupName = name + ".pre-zentrova-" + stamp;
            const auto backup = homeDirectory / backupName;
            try {
                if (!shellFileExists(backup))
                    platform::Files::writeAtomically(backup, text);
                if (platform::Files::read(backup) != text) {
                    failed = true;
                    continue;
                }
                const auto replaced = replacingManagedBlock(renamed(text), block());
                if (!replaced) {
                    failed = true;
                    continue;
                }
                write(*replaced, homeDirectory / name);
            } catch (const std::exception&) {
                failed = true;
                continue;
            }
            report.rewrittenFiles.push_back(name);
            report.backupFiles.push_back(backupName);
        }
        if (failed) {
            report.problem = "an rc file could not be rewritten";
            return report;
        }
    }
    if (oldShim) {
        if (isGeneratedShim(*oldShim)) {
            std::error_code ec;
            report.removedOldShim = fs::remove(homeDirectory / oldShimRelativePath, ec) && !ec;
        } else {
            report.problem = "not a shim generated by Zentrova";
        }
    }
    defaults.set(migrationDoneKey, platform::DefaultsValue(true));
    report.finished = true;
    return report;
}

} // namespace zentrova::app
