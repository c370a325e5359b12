#include "widgets/WidgetStore.hpp"

#include "platform/Files.hpp"
#include "platform/Json.hpp"
#include "platform/SecureRandom.hpp"
#include "platform/text/Text.hpp"
#include "widgets/WidgetText.hpp"

#include <algorithm>
#include <vector>

namespace zentrova::widgets {

using platform::Json;
namespace json = platform::json;
namespace fs = std::filesystem;

namespace {

std::string widgetFileText(const Json& value) {
    return json::writeCompact(value, platform::SlashEscaping::escaped);
}

constexpr std::string_view takenSuffix = ".taken";

/// A private name beside the request file for a request being handed over: "." + its name + "." + a UUID +
/// ".taken", apart from the temporaries of atomic writes, which a store removes once they are stale.
fs::path takenPathFor(const fs::path& file) {
    return file.parent_path() / ("." + file.filename().string() + "." +
                                 platform::SecureRandom::upperCaseUUID() + std::string(takenSuffix));
}

/// The requests some consume took and never handed over (the process died first, or the removal
/// failed), in name order.
std::vector<fs::path> leftOverRequests(const fs::path& file) {
    const std::string prefix = "." + file.filename().string() + ".";
    std::vector<fs::path> found;
    std::error_code error;
    for (fs::directory_iterator entry(file.parent_path(), error), end; !error && entry != end;
         entry.increment(error)) {
        const auto name = entry->path().filename().string();
        if (name.starts_with(prefix) && name.ends_with(takenSuffix))
            found.push_back(entry->path());
    }
    std::sort(found.begin(), found.end());
    return found;
}

fs::path widgetContainerOrThrow(const watch::AppGroupContainerResolver& containers,
                                std::string_view appGroupID) {
    auto container = containers.containerURL(appGroupID);
    if (!container)
        throw WidgetSnapshotStoreError(std::string(appGroupID));
    return *container;
}

} // namespace

AppGroupContainers::AppGroupContainers(fs::path base, std::vector<std::string> groupIDs)
    : base_(std::move(base))
    , groupIDs_(std::move(groupIDs)) {}

std::optional<fs::path> AppGroupContainers::containerURL(std::string_view appGroupID) const {
    if (appGroupID.empty() || appGroupID == "." || appGroupID == ".." ||
        appGroupID.find_first_of("/\\") != std::string_view::npos ||
        appGroupID.find('\0') != std::string_view::npos)
        return std::nullopt;
    if (std::find(groupIDs_.begin(), groupIDs_.end(), appGroupID) == groupIDs_.end())
        return std::nullopt;
    return base_ / std::string(appGroupID);
}

WidgetSnapshotStoreError::WidgetSnapshotStoreError(std::string id)
    : Error("no shared container for the app group " + id)
    , appGroupID(std::move(id)) {}

WidgetFileOperations WidgetFileOperations::system() {
    return {[](const fs::path& path) { platform::Files::remove(path); }};
}

fs::path WidgetSnapshotStore::fileURL(const fs::path& container) {
    return container / std::string(fileName);
}

std::string WidgetSnapshotStore::encode(const WidgetSnapshot& snapshot) {
    return widgetFileText(snapshot.encode());
}

WidgetSnapshot WidgetSnapshotStore::decode(std::string_view bytes) {
    return WidgetSnapshot::decode(json::parse(bytes));
}

fs::path WidgetSnapshotStore::write(const WidgetSnapshot& snapshot, const fs::path& container) const {
    const auto file = fileURL(container);
    platform::Files::removeStaleTemporaries(container);
    platform::Files::writeAtomically(file, encode(snapshot));
    return file;
}

std::optional<WidgetSnapshot> WidgetSnapshotStore::read(const fs::path& container) const {
    const auto text = platform::Files::read(fileURL(container));
    if (!text)
        return std::nullopt;
    return decode(*text);
}

fs::path WidgetSnapshotStore::writeToGroup(const WidgetSnapshot& snapshot,
                                           std::string_view appGroupID) const {
    return write(snapshot, widgetContainerOrThrow(containers_, appGroupID));
}

std::optional<WidgetSnapshot> WidgetSnapshotStore::readFromGroup(std::string_view appGroupID) const {
    return read(widgetContainerOrThrow(containers_, appGroupID));
}

std::optional<WidgetTaskIntentRequest>
WidgetTaskIntentRequest::make(std::string_view agentID, const std::optional<std::string>& machineID,
                              std::string_view task, WidgetTime createdAt) {
    WidgetTaskIntentRequest request;
    request.agentID = platform::text::lowercased(trimmedText(agentID));
    request.task = trimmedText(task);
    if (request.agentID.empty() || request.task.empty())
        return std::nullopt;
    if (machineID) {
        auto trimmed = trimmedText(*machineID);
        if (!trimmed.empty())
            request.machineID = std::move(trimmed);
    }
    request.createdAt = createdAt;
    return request;
}

Json WidgetTaskIntentRequest::encode() const {
    Json out{{"agentID", agentID}, {"task", task}, {"createdAt", watch::WatchDate::format(createdAt)}};
    if (machineID)
        out["machineID"] = *machineID;
    return out;
}

WidgetTaskIntentRequest WidgetTaskIntentRequest::decode(const Json& object) {
    json::requireObject(object, "widget task request");
    return {json::requiredString(object, "agentID"), json::optionalString(object, "machineID"),
            json::requiredString(object, "task"), watch::WatchDate::required(object, "createdAt")};
}

fs::path WidgetTaskIntentStore::fileURL(const fs::path& container) {
    return container / std::string(fileName);
}

std::string WidgetTaskIntentStore::encode(const WidgetTaskIntentRequest& request) {
    return widgetFileText(request.encode());
}

WidgetTaskIntentRequest WidgetTaskIntentStore::decode(std::string_view bytes) {
    return WidgetTaskIntentRequest::decode(json::parse(bytes));
}

fs::path WidgetTaskIntentStore::write(const WidgetTaskIntentRequest& request,
                                      const fs::path& container) const {
    const auto file = fileURL(container);
    platform::Files::removeStaleTemporaries(container);
    platform::Files::writeAtomically(file, encode(request));
    return file;
}

fs::path WidgetTaskIntentStore::writeToGroup(const WidgetTaskIntentRequest& request,
                                             std::string_view appGroupID) const {
    return write(request, widgetContainerOrThrow(containers_, appGroupID));
}

std::optional<WidgetTaskIntentRequest> WidgetTaskIntentStore::read(const fs::path& container) const {
    const auto text = platform::Files::read(fileURL(container));
    if (!text)
        return std::nullopt;
    return decode(*text);
}

std::optional<WidgetTaskIntentRequest> WidgetTaskIntentStore::consume(const fs::path& container) const {
    const auto file = fileURL(container);
    // The request is taken out of the shared name first: a request the intent writes while this one
    // is read lands under the shared name and waits for the next consume.
    const auto leftOver = leftOverRequests(file);
    auto aside = takenPathFor(file);
    bool newer = true;
    try {
        platform::Files::renameNoReplace(file, aside);
    } catch (const platform::FileError& error) {
        if (error.code != platform::FileError::Code::notFound)
            throw;
        newer = false;
    }
    if (newer) {
        // A request taken earlier and never handed over was replaced by this newer one, as a write
        // replaces the request waiting under the shared name.
        for (const auto& replaced : leftOver) {
            try {
                files_.remove(replaced);
            } catch (const std::exception&) {
                // Left under its private name: the next consume without a newer request offers it.
            }
        }
    } else if (leftOver.empty()) {
        return std::nullopt;
    } else {
        // No newer request: one taken earlier and never handed over goes now, offered twice rather
        // than lost.
        aside = leftOver.front();
    }
    std::optional<WidgetTaskIntentRequest> request;
    try {
        const auto text = platform::Files::read(aside);
        if (!text)
            return std::nullopt;
        request = decode(*text);
    } catch (...) {
        // A request that does not read goes back where it was, so the failure shows again on the next
        // consume, unless a new request took its place meanwhile.
        try {
            platform::Files::renameNoReplace(aside, file);
        } catch (const std::exception&) {
            try {
                files_.remove(aside);
            } catch (const std::exception&) {
                // Left under its private name: the next consume finds it again and reports it as it does now.
            }
        }
        throw;
    }
    try {
        files_.remove(aside);
    } catch (const std::exception&) {
        // Left behind under its private name: the next consume hands it over again.
    }
    return request;
}

std::optional<WidgetTaskIntentRequest>
WidgetTaskIntentStore::consumeFromGroup(std::string_view appGroupID) const {
    const auto container = containers_.containerURL(appGroupID);
    if (!container)
        return std::nullopt;
    return consume(*container);
}

} // namespace zentrova::widgets
