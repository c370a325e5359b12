#pragma once
// The shared file through which the glance reaches the watch widget. The container shared between
// the apps and their widgets comes from a resolver: a process without one stores nothing.

#include "watchkit/WatchGlance.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zentrova::watch {

/// Finds the folder that the apps of an app group share; nothing when the process has none.
class AppGroupContainerResolver {
public:
    AppGroupContainerResolver() = default;
    AppGroupContainerResolver(const AppGroupContainerResolver&) = delete;
    AppGroupContainerResolver& operator=(const AppGroupContainerResolver&) = delete;
    virtual ~AppGroupContainerResolver() = default;
    virtual std::optional<std::filesystem::path> containerURL(std::string_view appGroupID) const = 0;
};

/// The resolver of this platform, which has no app-group containers.
class NoAppGroupContainers final : public AppGroupContainerResolver {
public:
    std::optional<std::filesystem::path> containerURL(std::string_view) const override {
        return std::nullopt;
    }
};

class WatchGlanceStore {
public:
    static constexpr std::string_view defaultAppGroupID = "group.com.quorvane.zentrova";
    static constexpr std::string_view fileName = "WatchGlance.json";
    static constexpr std::string_view widgetKind = "ZentrovaWatchGlance";

    /// `resolver` must outlive the store.
    explicit WatchGlanceStore(const AppGroupContainerResolver& resolver)
        : resolver_(resolver) {}

    static std::filesystem::path fileURL(const std::filesystem::path& container);
    /// Writes the glance atomically, owner-only; throws the file error.
    std::filesystem::path write(const WatchGlance& glance, const std::filesystem::path& container) const;
    /// Nothing when the file is missing, unreadable or does not decode.
    std::optional<WatchGlance> read(const std::filesystem::path& container) const;
    /// False without a container or when the write failed.
    bool write(const WatchGlance& glance, std::string_view appGroupID) const;
    std::optional<WatchGlance> read(std::string_view appGroupID) const;
    /// Removes the file; does nothing without a container and ignores a failed removal.
    void clear(std::string_view appGroupID) const;

private:
    const AppGroupContainerResolver& resolver_;
};

} // namespace zentrova::watch
