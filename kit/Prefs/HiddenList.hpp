#pragma once
// Which agent sessions and which project folders the user has hidden, for the whole account, and which
// ones were shown again. A session is hidden when its own mark says so or when its working directory
// lies inside a hidden folder of the computer it runs on. Marks and rules are never removed: showing
// again stores a mark with `hidden` false and a later time. Devices merge their copies last writer
// wins per session and per folder; on equal times hiding wins.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::kit {

struct HiddenList {
    struct SessionMark {
        /// True: hidden; false: shown again.
        bool hidden = false;
        /// Time of the change, epoch milliseconds.
        std::int64_t at = 0;
        friend bool operator==(const SessionMark&, const SessionMark&) = default;
    };

    struct FolderRule {
        /// The computer whose folder this is.
        std::string machineID;
        /// The folder's absolute path, normalised.
        std::string path;
        /// True: everything inside is hidden; false: the rule is switched off.
        bool hidden = false;
        std::int64_t at = 0;
        friend bool operator==(const FolderRule&, const FolderRule&) = default;
    };

    using Sessions = std::map<std::string, SessionMark, std::less<>>;
    using Folders = std::map<std::string, FolderRule, std::less<>>;

    static constexpr std::int64_t schemaVersion = 1;
    /// The relay key-value key of the shared list.
    static constexpr std::string_view kvKey = "zentrova.hidden.v1";

    std::int64_t v = schemaVersion;
    /// Session id to its mark.
    Sessions sessions;
    /// Folder key (`folderKey`) to its rule.
    Folders folders;

    HiddenList() = default;
    HiddenList(Sessions sessions, Folders folders);

    friend bool operator==(const HiddenList&, const HiddenList&) = default;

    /// The key of a folder rule: the machine id, a line feed and the normalised path.
    static std::string folderKey(std::string_view machineID, std::string_view normalizedPath);

    /// True when nothing is hidden (marks and rules that show again do not count).
    bool isEmpty() const;
    /// The ids of the hidden sessions, ascending.
    std::vector<std::string> activeSessionIDs() const;
    /// The hidden folder rules by machine id, then path, ascending.
    std::vector<FolderRule> activeFolders() const;

    /// Trims white space and line breaks, composes to NFC, expands a leading "~" or "~/" with a
    /// non-empty `home`, collapses "//" and drops trailing "/" (a lone "/" stays).
    static std::string normalize(std::string_view path, std::optional<std::string_view> home = std::nullopt);
    /// Whether `path` is `folder` or lies below it, both normalised with `home`; an empty side is never
    /// inside anything, and the folder "/" holds every absolute path.
    static bool pathIsInside(std::string_view path, std::string_view folder,
                             std::optional<std::string_view> home = std::nullopt);

    bool isSessionMarked(std::string_view sessionID) const;
    /// The first hidden rule of the machine (in `activeFolders` order) that holds the path.
    std::optional<FolderRule> matchingFolder(std::optional<std::string_view> machineID,
                                             std::optional<std::string_view> path,
                                             std::optional<std::string_view> home = std::nullopt) const;
    /// Marked hidden, or inside a hidden folder of its machine; a shown mark does not lift a folder.
    bool isHidden(std::string_view sessionID, std::optional<std::string_view> machineID,
                  std::optional<std::string_view> path,
                  std::optional<std::string_view> home = std::nullopt) const;

    /// The wall clock in epoch milliseconds.
    static std::int64_t nowMillis();

    /// Stores the mark at the later of `at` and just after the mark it replaces, so that a change
    /// made here always wins over the previous one even when the clock stands still or runs back.
    void setSession(const std::string& sessionID, bool hidden, std::int64_t at);
    /// The same for the rule of the folder; a path that normalises to nothing changes nothing.
    void setFolder(const std::string& machineID, std::string_view path, bool hidden,
                   std::optional<std::string_view> home, std::int64_t at);

    /// This list with `other` merged into it: per session and per folder key the later change wins, and
    /// on equal times the one that hides.
    HiddenList merged(const HiddenList& other) const;

    /// The JSON form: keys sorted, "/" unescaped, every member written. Throws JsonError (invalidValue)
    /// for an id or path that is not UTF-8.
    std::string json() const;
    /// The JSON form read back; every key is required and nothing else is read. The schema number is
    /// not checked here (`HiddenListCodec::parse` does). Throws JsonError.
    static HiddenList fromJSON(std::string_view text);
};

} // namespace zentrova::kit
