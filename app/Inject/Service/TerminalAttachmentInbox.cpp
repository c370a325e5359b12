#include "app/Inject/Service/TerminalAttachmentInbox.hpp"

#include "domain/Security/FileLocationGuard.hpp"
#include "kit/Files/TerminalAttachmentRules.hpp"
#include "platform/Files.hpp"
#include "platform/Log.hpp"
#include "platform/SecureRandom.hpp"
#include "platform/text/Text.hpp"

#include <cerrno>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

namespace zentrova::app {

namespace fs = std::filesystem;

namespace {

const platform::Logger& logger() {
    static const platform::Logger log(platform::logSubsystem, "terminal-attachments");
    return log;
}

constexpr std::string_view excludeLine = ".zentrova/";

bool isDirectoryNoFollow(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool isRegularNoFollow(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool existsNoFollow(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

/// A folder inside the project made real: created when missing, refused when it is anything else than
/// a directory (a symbolic link shipped with a repository included).
bool makeRealDirectory(const fs::path& path) {
    if (!existsNoFollow(path) && ::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
        return false;
    return isDirectoryNoFollow(path);
}

/// Lines split at every newline character, empty ones dropped.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::string current;
    auto push = [&] {
        if (!current.empty())
            out.push_back(current);
        current.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n' || c == '\r' || c == '\v' || c == '\f') {
            push();
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) {
            push();
            ++i;
        } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                    static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            push();
            i += 2;
        } else {
            current.push_back(static_cast<char>(c));
        }
    }
    push();
    return out;
}

std::string trimBlanks(std::string_view text) {
    std::size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos)
        return {};
    std::size_t end = text.find_last_not_of(" \t");
    return std::string(text.substr(start, end - start + 1));
}

std::optional<std::string> readText(const fs::path& path) {
    try {
        return platform::Files::read(path);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

/// A folder git itself would use: a HEAD file and, for a repository's own folder, an objects folder.
bool holdsHead(const fs::path& dir) {
    return isRegularNoFollow(dir / "HEAD");
}

bool isRepositoryFolder(const fs::path& dir) {
    return holdsHead(dir) && isDirectoryNoFollow(dir / "objects");
}

/// The path made lexically normal, without the trailing separator that ".." leaves.
fs::path normal(const fs::path& path) {
    fs::path out = path.lexically_normal();
    if (!out.has_filename() && out.has_parent_path() && out != out.root_path())
        out = out.parent_path();
    return out;
}

std::string extensionOf(const fs::path& path) {
    std::string ext = path.extension().string();
    return ext.empty() ? ext : ext.substr(1);
}

} // namespace

TerminalAttachmentInbox::TerminalAttachmentInbox(fs::path fallbackRoot,
                                                 std::function<std::chrono::system_clock::time_point()> now)
    : isWritable([](const fs::path& path) { return ::access(path.c_str(), W_OK) == 0; })
    , fallbackRoot_(fallbackRoot.empty() ? domain::FileLocationGuard::applicationDataDirectory() / "inbox"
                                         : std::move(fallbackRoot))
    , now_(now ? std::move(now) : [] { return std::chrono::system_clock::now(); }) {}

std::string TerminalAttachmentInbox::stamp(std::chrono::system_clock::time_point time) {
    std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y%m%d-%H%M%S", &local);
    return buffer;
}

fs::path TerminalAttachmentInbox::uniqueURL(const fs::path& path) {
    if (!existsNoFollow(path))
        return path;
    std::string ext = extensionOf(path);
    std::string base = ext.empty() ? path.filename().string() : path.stem().string();
    std::string suffix = ext.empty() ? std::string() : "." + ext;
    for (int n = 2; n <= 999; ++n) {
        fs::path candidate = path.parent_path() / (base + "-" + std::to_string(n) + suffix);
        if (!existsNoFollow(candidate))
            return candidate;
    }
    return path.parent_path() / (platform::SecureRandom::upperCaseUUID() + suffix);
}

std::string TerminalAttachmentInbox::sessionFolder(std::string_view sessionKey) {
    std::string out;
    std::size_t count = 0;
    for (char32_t c : platform::text::codePoints(sessionKey)) {
        if (count == 64)
            break;
        if (c == U'-' || platform::text::isAlphabetic(c) || platform::text::isNumeric(c)) {
            out += platform::text::utf8(c);
            ++count;
        }
    }
    return out.empty() ? "session" : out;
}

std::optional<fs::path> TerminalAttachmentInbox::gitDirectory(const fs::path& start) {
    fs::path dir = normal(start);
    for (int step = 0; step < 40; ++step) {
        fs::path dotGit = dir / ".git";
        if (isDirectoryNoFollow(dotGit))
            return dotGit;
        if (existsNoFollow(dotGit)) {
            auto text = readText(dotGit);
            if (!text)
                return std::nullopt;
            std::optional<std::string> value;
            for (const auto& line : lines(*text))
                if (line.starts_with("gitdir:")) {
                    value = trimBlanks(std::string_view(line).substr(7));
                    break;
                }
            if (!value || value->empty())
                return std::nullopt;
            fs::path target = normal(dir / *value);
            if (!holdsHead(target))
                return std::nullopt;
            if (auto common = readText(target / "commondir")) {
                std::string trimmed = platform::text::trim(*common, platform::text::isSpaceOrNewline);
                fs::path commonDir = normal(target / trimmed);
                return isRepositoryFolder(commonDir) ? std::optional<fs::path>(commonDir) : std::nullopt;
            }
            return isRepositoryFolder(target) ? std::optional<fs::path>(target) : std::nullopt;
        }
        fs::path parent = dir.parent_path();
        if (parent == dir)
            return std::nullopt;
        dir = parent;
    }
    return std::nullopt;
}

bool TerminalAttachmentInbox::excludeFromGit(const fs::path& cwd) {
    auto gitDir = gitDirectory(cwd);
    if (!gitDir)
        return false;
    fs::path info = *gitDir / "info";
    fs::path exclude = info / "exclude";
    // A link at either place could aim the write anywhere.
    if (existsNoFollow(info) && !isDirectoryNoFollow(info))
        return false;
    if (existsNoFollow(exclude) && !isRegularNoFollow(exclude))
        return false;
    std::string old = readText(exclude).value_or("");
    for (const auto& line : lines(old))
        if (trimBlanks(line) == excludeLine)
            return true;
    if (!existsNoFollow(info) && (::mkdir(info.c_str(), 0755) != 0 || !isDirectoryNoFollow(info)))
        return false;
    std::string content = old;
    if (!content.empty() && content.back() != '\n')
        content += '\n';
    content += std::string(excludeLine) + "\n";
    try {
        platform::Files::writeAtomically(exclude, content, {0644, false, 0755});
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

TerminalAttachmentInbox::Saved TerminalAttachmentInbox::saveOne(const File& file, const fs::path& cwd,
                                                                std::string_view sessionKey) const {
    std::string name = stamp(now_()) + "-" + kit::TerminalAttachmentRules::inboxName(file.name);
    if (isWritable(cwd)) {
        fs::path inbox = cwd / ".zentrova" / "inbox";
        bool ready =
            isDirectoryNoFollow(cwd) && makeRealDirectory(cwd / ".zentrova") && makeRealDirectory(inbox);
        if (ready) {
            try {
                fs::path target = uniqueURL(inbox / name);
                platform::Files::writeAtomically(target, file.data, {0600, false, 0755});
                excludeFromGit(cwd);
                return {target, "@.zentrova/inbox/" + target.filename().string()};
            } catch (const std::exception&) {
                // The notice below says so and the fallback folder takes the file.
            }
        }
        logger().notice("project inbox failed, using fallback");
    }
    fs::path folder = fallbackRoot_ / sessionFolder(sessionKey);
    platform::Files::createDirectories(folder, 0700);
    fs::path target = uniqueURL(folder / name);
    platform::Files::writeAtomically(target, file.data, {0600, false, 0700});
    std::string path = target.string();
    std::string mention = path.find(' ') != std::string::npos ? "@\"" + path + "\"" : "@" + path;
    return {target, mention};
}

std::vector<TerminalAttachmentInbox::Saved> TerminalAttachmentInbox::save(const std::vector<File>& files,
                                                                          const fs::path& cwd,
                                                                          std::string_view sessionKey) const {
    std::vector<Saved> saved;
    try {
        for (const auto& file : files)
            saved.push_back(saveOne(file, cwd, sessionKey));
    } catch (...) {
        remove(saved);
        throw;
    }
    return saved;
}

std::string TerminalAttachmentInbox::compose(std::string_view text,
                                             const std::vector<std::string>& mentions) {
    std::string clean;
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\t' && c != '\n') || u == 0x7f)
            continue;
        clean.push_back(c);
    }
    clean = platform::text::trim(clean, platform::text::isSpaceOrNewline);
    std::string out = clean;
    for (const auto& mention : mentions) {
        if (!out.empty())
            out += '\n';
        out += mention;
    }
    return out;
}

void TerminalAttachmentInbox::remove(const std::vector<Saved>& saved) {
    for (const auto& entry : saved) {
        std::error_code ignored;
        fs::remove(entry.url, ignored);
    }
}

} // namespace zentrova::app
