#pragma once
// The desktop's own opener: files and web addresses open with the default application through
// xdg-open (started detached, the path or address passed as one argument, never through a shell; an
// address's opener in a session of its own); reveal asks the file manager
// over the session bus (org.freedesktop.FileManager1.ShowItems) and opens the containing folder
// when no file manager answers.

#include "platform/desktop/DesktopOpening.hpp"

#include <optional>
#include <string>
#include <vector>

namespace zentrova::platform {

class SystemDesktopOpener final : public DesktopOpening {
public:
    /// `busAddress` names a bus; the user's session bus when absent. `opener` is the program that
    /// opens a path with its default application.
    explicit SystemDesktopOpener(std::optional<std::string> busAddress = std::nullopt,
                                 std::string opener = "xdg-open")
        : busAddress_(std::move(busAddress))
        , opener_(std::move(opener)) {}

    bool open(const std::filesystem::path& file) override;
    bool reveal(const std::filesystem::path& file) override;
    bool openURL(const std::string& address) override;
    /// Whether `address` is one `openURL` takes: an absolute http or https URL with a host.
    static bool isOpenableAddress(const std::string& address);

    /// ShowItems with the files' URLs; true when a file manager answered.
    bool showItems(const std::vector<std::filesystem::path>& files) const;
    /// "file://" + the path percent-encoded except unreserved characters and "/".
    static std::string fileURI(const std::filesystem::path& path);

private:
    std::optional<std::string> busAddress_;
    std::string opener_;
};

} // namespace zentrova::platform
