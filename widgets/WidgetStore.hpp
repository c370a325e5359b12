#pragma once
// The two files the phone app and its widget extension share in their app group's container: the
// widget snapshot, which the app writes and the widget reads, and the task request, which the
// widget's task intent writes and the app consumes. Both are compact JSON with sorted keys, escaped
// slashes and whole-second UTC times, written atomically and owner-only.

#include "platform/Error.hpp"
#include "watchkit/WatchGlanceStore.hpp"
#include "widgets/WidgetSnapshot.hpp"

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace zentrova::widgets {

/// The app-group containers this process was configured with: each configured group id has a folder
/// of its own under one base folder; any other id has none.
class AppGroupContainers final : public watch::AppGroupContainerResolver {
public:
    AppGroupContainers(std::filesystem::path base, std::vector<std::string> groupIDs);
    /// Nothing for an id that was not configured or is no plain folder name.
    std::optional<std::filesystem::path> containerURL(std::string_view appGroupID) const override;

private:
    std::filesystem::path base_;
    std::vector<std::string> groupIDs_;
};

/// The group has no container.
class WidgetSnapshotStoreError : public Error {
public:
    explicit WidgetSnapshotStoreError(std::string appGroupID);
    std::string appGroupID;
};

/// What the stores do to files besides writing them; tests replace the removal to make it fail.
struct WidgetFileOperations {
    /// Throws platform::FileError.
    std::function<void(const std::filesystem::path&)> remove;
    static WidgetFileOperations system();
};

class WidgetSnapshotStore {
public:
    static constexpr std::string_view defaultAppGroupID = "group.com.quorvane.zentrova";
    static constexpr std::string_view fileName = "WidgetSnapshot.json";
    static constexpr std::string_view widgetKind = "ZentrovaStatus";

    /// `containers` must outlive the store.
    explicit WidgetSnapshotStore(const watch::AppGroupContainerResolver& containers)
        : containers_(containers) {}

    static std::filesystem::path fileURL(const std::filesystem::path& container);
    static std::string encode(const WidgetSnapshot& snapshot);
    /// Throws platform::JsonError.
    static WidgetSnapshot decode(std::string_view bytes);

    /// Throws platform::FileError.
    std::filesystem::path write(const WidgetSnapshot& snapshot, const std::filesystem::path& container) const;
    /// Nothing when there is no file; throws platform::FileError or platform::JsonError for a file that
    /// cannot be read or decoded, which is left as it is.
    std::optional<WidgetSnapshot> read(const std::filesystem::path& container) const;
    /// Throw WidgetSnapshotStoreError when the group has no container.
    std::filesystem::path writeToGroup(const WidgetSnapshot& snapshot, std::string_view appGroupID) const;
    std::optional<WidgetSnapshot> readFromGroup(std::string_view appGroupID) const;

private:
    const watch::AppGroupContainerResolver& containers_;
};

struct WidgetTaskIntentRequest {
    /// Trimmed, lower case.
    std::string agentID;
    std::optional<std::string> machineID;
    /// Trimmed, case kept.
    std::string task;
    WidgetTime createdAt;

    /// Nothing when the agent id or the task is blank; a blank machine id becomes absent.
    static std::optional<WidgetTaskIntentRequest> make(std::string_view agentID,
                                                       const std::optional<std::string>& machineID,
                                                       std::string_view task, WidgetTime createdAt);

    platform::Json encode() const;
    static WidgetTaskIntentRequest decode(const platform::Json& json);
    friend bool operator==(const WidgetTaskIntentRequest&, const WidgetTaskIntentRequest&) = default;
};

class WidgetTaskIntentStore {
public:
    static constexpr std::string_view fileName = "WidgetTaskIntent.json";

    /// `containers` must outlive the store.
    explicit WidgetTaskIntentStore(const watch::AppGroupContainerResolver& containers,
                                   WidgetFileOperations files = WidgetFileOperations::system())
        : containers_(containers)
        , files_(std::move(files)) {}

    static std::filesystem::path fileURL(const std::filesystem::path& container);
    static std::string encode(const WidgetTaskIntentRequest& request);
    static WidgetTaskIntentRequest decode(std::string_view bytes);

    std::filesystem::path write(const WidgetTaskIntentRequest& request,
                                const std::filesystem::path& container) const;
    /// Throws WidgetSnapshotStoreError when the group has no container.
    std::filesystem::path writeToGroup(const WidgetTaskIntentRequest& request,
                                       std::string_view appGroupID) const;
    /// Leaves the file in place.
    std::optional<WidgetTaskIntentRequest> read(const std::filesystem::path& container) const;
    /// Hands the waiting request over: the file is moved aside under a private name before it is read,
    /// so a request written meanwhile stays for the next consume. A request moved aside and never
    /// removed (the process died, or the removal failed) is handed over again by the next consume
    /// when no newer request waits under the shared name; a newer one replaces it, and it is dropped.
    /// A file that does not read is put back and the error passed on. Not for two consumes of one
    /// container at once.
    std::optional<WidgetTaskIntentRequest> consume(const std::filesystem::path& container) const;
    /// Nothing, without failing, when the group has no container.
    std::optional<WidgetTaskIntentRequest> consumeFromGroup(std::string_view appGroupID) const;

private:
    const watch::AppGroupContainerResolver& containers_;
    WidgetFileOperations files_;
};

} // namespace zentrova::widgets
