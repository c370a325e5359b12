#pragma once
// Terminal sync: a claude() function in the user's .zshrc (and .bashrc when there is one) runs the shim
// ~/.zentrova/bin/claude-zentrova, which sends an interactive Claude Code run through the daemon's
// runtime so that the phone sees it, and falls back to the plain claude on PATH otherwise, logging why.
// Every write of an rc file or the shim goes through a temporary file and a rename, keeps the file's
// mode and follows a link to its target; a file that exists but is not UTF-8 text is never rewritten.

#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zentrova::platform {
class DefaultsStore;
}

namespace zentrova::app {

struct TerminalShellIntegration {
    static constexpr const char* beginMarker =
        "# >>> Zentrova terminal sync (managed block, remove it from the Zentrova menu) >>>";
    static constexpr const char* endMarker = "# <<< Zentrova terminal sync <<<";
    static constexpr const char* oldBeginMarker =
        "# >>> Brightkeel terminal sync (managed block, remove it from the Brightkeel menu) >>>";
    static constexpr const char* oldEndMarker = "# <<< Brightkeel terminal sync <<<";
    static constexpr const char* shimRelativePath = ".zentrova/bin/claude-zentrova";
    static constexpr const char* oldShimRelativePath = ".brightkeel/bin/claude-brightkeel";
    static constexpr const char* migrationDoneKey = "zentrova.migration.shell.v1";
    static constexpr const char* runtimeUnavailableText = "后台服务运行时不可用（请先安装完整的 Zentrova）";
    static constexpr const char* writeFailedPrefix = "写入失败：";

    class IntegrationError : public std::runtime_error {
    public:
        enum class Kind { writeFailed, runtimeUnavailable };
        IntegrationError(Kind kind, std::string detail);
        Kind kind;
        std::string detail;
        /// The user's text: "写入失败：" and the detail, or the runtime text.
        std::string localizedDescription() const;
    };

    struct ShellMigrationReport {
        std::vector<std::string> rewrittenFiles;
        std::vector<std::string> backupFiles;
        bool removedOldShim = false;
        std::optional<std::string> problem;
        bool finished = false;
        friend bool operator==(const ShellMigrationReport&, const ShellMigrationReport&) = default;
    };

    std::filesystem::path homeDirectory;
    /// The runtime's Node; none without a runtime.
    std::optional<std::string> nodePath;
    std::string entryPath;
    /// The daemon's data home; when set the shim uses it and exports ZENTROVA_HOME_DIR.
    std::optional<std::filesystem::path> dataHome;

    static const std::vector<std::string>& claudeSubcommands();
    static const std::vector<std::string>& valueOptions();
    /// kx_log_fallback and plain, shared by the shim and the rc block.
    static const std::string& plainShellFunctions();
    static std::string shimScript(const std::string& nodePath, const std::string& entryPath,
                                  const std::optional<std::string>& dataHome);
    static const std::string& block();
    /// A path between single quotes, each quote inside written as '\''.
    static std::string singleQuoted(const std::string& text);

    std::filesystem::path shimPath() const { return homeDirectory / shimRelativePath; }
    /// ".zshrc" always, ".bashrc" when it exists.
    std::vector<std::string> targetRCFiles() const;

    /// Throws IntegrationError.
    void install() const;
    /// Throws IntegrationError.
    void uninstall() const;
    /// Rewrites the shim and the blocks to the current text when installed; never throws.
    void refreshShimIfInstalled() const;
    bool isInstalled() const;
    void writeShim(const std::string& nodePath) const;

    /// The text with its block replaced, or nothing without a complete block.
    static std::optional<std::string> replacingManagedBlock(const std::string& text,
                                                            const std::string& newBlock);
    /// The text without its block (and the blank line install puts before it); unchanged when the block
    /// is not complete.
    static std::string removingBlock(const std::string& text);
    /// Writes `text` to `file` atomically, keeping an existing file's mode (`newMode` for a new one)
    /// and writing through a link to its target. Throws IntegrationError(writeFailed) naming the file.
    static void write(const std::string& text, const std::filesystem::path& file, unsigned newMode = 0644);

    /// Turns the earlier product's integration into this one, once (remembered in the defaults).
    ShellMigrationReport migrateOldInstallOnce(platform::DefaultsStore& defaults,
                                               std::chrono::system_clock::time_point now) const;
    static bool isGeneratedShim(const std::string& text);

private:
    enum class Read { missing, text, unusable };
    /// The file's text; `unusable` when it exists but cannot be read or is not UTF-8.
    static Read readRC(const std::filesystem::path& file, std::string& text);
};

} // namespace zentrova::app
