/*
 * Keeps a glance as one encoded file in a container folder, so a later write replaces the earlier
 * glance. The overloads that take an app group ID first ask the resolver for the folder, then work
 * on the file inside it. Errors from the file or the codec pass out of the path form of write; the
 * other calls turn them into false, nothing or no effect.
 */
#include "watchkit/WatchGlanceStore.hpp"

#include "platform/Files.hpp"
#include "watchkit/WatchCodec.hpp"

namespace zentrova::watch {

std::filesystem::path WatchGlanceStore::fileURL(const std::filesystem::path& container) {
    return container / std::string(fileName);
}

std::filesystem::path WatchGlanceStore::write(const WatchGlance& glance,
                                              const std::filesystem::path& container) const {
    // Encoding runs first, so a glance that fails to encode throws before the folder is touched.
    const auto bytes = WatchCodec::encode(glance);
    const auto path = fileURL(container);
    platform::Files::removeStaleTemporaries(container);
    platform::Files::writeAtomically(
        path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    return path;
}

std::optional<WatchGlance> WatchGlanceStore::read(const std::filesystem::path& container) const {
    // One catch covers reading and decoding, so a damaged file looks to the caller just like a
    // missing one.
    try {
        const auto text = platform::Files::read(fileURL(container));
        if (!text)
            return std::nullopt;
        return WatchCodec::decodeGlance(WatchBytes(text->begin(), text->end()));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool WatchGlanceStore::write(const WatchGlance& glance, std::string_view appGroupID) const {
    const auto container = resolver_.containerURL(appGroupID);
    if (!container)
        return false;
    try {
        write(glance, *container);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::optional<WatchGlance> WatchGlanceStore::read(std::string_view appGroupID) const {
    const auto container = resolver_.containerURL(appGroupID);
    if (!container)
        return std::nullopt;
    return read(*container);
}

void WatchGlanceStore::clear(std::string_view appGroupID) const {
    const auto container = resolver_.containerURL(appGroupID);
    if (!container)
        return;
    try {
        platform::Files::remove(fileURL(*container));
    } catch (const std::exception&) {
        // Nothing to clear, or it cannot be removed: the next write replaces it.
    }
}

} // namespace zentrova::watch
