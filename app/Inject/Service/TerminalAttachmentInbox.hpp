#pragma once
// Writes the files the phone sent with a message into the session's project (<project>/.zentrova/inbox/)
// and names each with an "@" mention for the typed text; owns the inbox's naming, collisions, the git
// exclude entry, and the fallback folder used when the project cannot take the files.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zentrova::app {

class TerminalAttachmentInbox {
public:
    struct Saved {
        std::filesystem::path url;
        std::string mention;
        friend bool operator==(const Saved&, const Saved&) = default;
    };
    struct File {
        std::string name;
        std::string data;
    };

    /// `fallbackRoot` empty: the application data directory's "inbox".
    explicit TerminalAttachmentInbox(std::filesystem::path fallbackRoot = {},
                                     std::function<std::chrono::system_clock::time_point()> now = {});

    /// The writability test of the project folder; tests replace it (they run as root).
    std::function<bool(const std::filesystem::path&)> isWritable;

    const std::filesystem::path& fallbackRoot() const { return fallbackRoot_; }

    /// Saves every file in order and answers one entry per file. When one fails, the files this call
    /// wrote are removed and the error is thrown.
    std::vector<Saved> save(const std::vector<File>& files, const std::filesystem::path& cwd,
                            std::string_view sessionKey) const;

    /// The typed text: the sanitised, trimmed text (when not empty) and the mentions, one per line.
    static std::string compose(std::string_view text, const std::vector<std::string>& mentions);
    /// Deletes the files; one that cannot be deleted is skipped.
    static void remove(const std::vector<Saved>& saved);
    /// "yyyyMMdd-HHmmss" in the local time zone.
    static std::string stamp(std::chrono::system_clock::time_point time);
    /// The path itself when free, else base-2 … base-999, else a UUID name (extensions kept).
    static std::filesystem::path uniqueURL(const std::filesystem::path& path);
    /// Makes sure ".zentrova/" is in the repository's info/exclude; true when it is there afterwards.
    static bool excludeFromGit(const std::filesystem::path& cwd);
    /// The git folder that holds info/exclude for the repository around `start`; only a real git
    /// folder (a HEAD file and an objects folder) is answered.
    static std::optional<std::filesystem::path> gitDirectory(const std::filesystem::path& start);
    /// The fallback folder name of a session key: its letters, numbers and "-", at most 64; "session".
    static std::string sessionFolder(std::string_view sessionKey);

private:
    Saved saveOne(const File& file, const std::filesystem::path& cwd, std::string_view sessionKey) const;

    std::filesystem::path fallbackRoot_;
    std::function<std::chrono::system_clock::time_point()> now_;
};

} // namespace zentrova::app
