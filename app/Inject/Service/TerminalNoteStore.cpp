// g++ 12 misreads asio's coroutine frame allocator here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "app/Inject/Service/TerminalNoteStore.hpp"

#include "kit/Inject/TerminalInjectCodec.hpp"
#include "platform/Files.hpp"
#include "platform/Json.hpp"

#include <limits>
#include <system_error>

namespace zentrova::app {

namespace json = platform::json;

TerminalNoteStore::Read TerminalNoteStore::read(Notes& notes) const {
    notes.clear();
    std::optional<std::string> text;
    try {
        text = platform::Files::read(fileURL());
    } catch (...) {
        return Read::unreadable;
    }
    if (!text)
        return Read::missing;
    auto parsed = json::tryParse(*text);
    if (!parsed || !parsed->is_object())
        return Read::unreadable;
    for (const auto& [session, byAck] : parsed->items()) {
        if (!byAck.is_object())
            return Read::unreadable;
        auto& target = notes[session];
        for (const auto& [ack, sealed] : byAck.items()) {
            if (!sealed.is_string())
                return Read::unreadable;
            target[ack] = sealed.get<std::string>();
        }
    }
    return Read::ok;
}

void TerminalNoteStore::write(const Notes& notes) const {
    std::string text;
    try {
        text = json::writeCompact(platform::Json(notes));
    } catch (...) {
        return;
    }
    writeStateFile(fileURL(), text, observer_);
}

std::map<std::string, std::string> TerminalNoteStore::load(const std::string& sessionId,
                                                           const kit::SessionEncryptor& encryptor) const {
    std::map<std::string, std::string> out;
    Notes notes;
    if (read(notes) != Read::ok)
        return out;
    const auto session = notes.find(sessionId);
    if (session == notes.end())
        return out;
    for (const auto& [ackId, sealed] : session->second) {
        try {
            const auto box = kit::TerminalInjectCodec::openJson(sealed, encryptor);
            out[ackId] = json::requiredString(box, "text");
        } catch (...) {
            // Sealed under another key: it stays in the file for the encryptor that opens it.
        }
    }
    return out;
}

bool TerminalNoteStore::save(const std::string& sessionId, const std::string& ackId, const std::string& text,
                             const kit::SessionEncryptor& encryptor) const {
    Notes notes;
    if (read(notes) == Read::unreadable)
        return false;
    std::string sealed;
    try {
        platform::Json box = platform::Json::object();
        box["text"] = text;
        sealed = kit::TerminalInjectCodec::sealJson(box, encryptor);
    } catch (...) {
        return false;
    }
    notes[sessionId][ackId] = std::move(sealed);
    write(notes);
    return true;
}

void TerminalNoteStore::remove(const std::string& sessionId, const std::string& ackId) const {
    Notes notes;
    if (read(notes) != Read::ok)
        return;
    const auto session = notes.find(sessionId);
    if (session == notes.end() || session->second.erase(ackId) == 0)
        return;
    if (session->second.empty())
        notes.erase(session);
    write(notes);
}

std::int64_t TerminalNoteStore::count(const std::string& sessionId) const {
    Notes notes;
    switch (read(notes)) {
    case Read::missing:
        return 0;
    case Read::unreadable:
        return std::numeric_limits<std::int64_t>::max();
    case Read::ok:
        break;
    }
    const auto session = notes.find(sessionId);
    return session == notes.end() ? 0 : std::int64_t(session->second.size());
}

bool TerminalNoteStore::isUnreadable() const {
    Notes notes;
    return read(notes) == Read::unreadable;
}

std::optional<std::filesystem::path> TerminalNoteStore::quarantine(WallTime now) const {
    Notes notes;
    if (read(notes) != Read::unreadable)
        return std::nullopt;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    const std::string stem = "terminal-notes.unreadable-" + std::to_string(seconds);
    for (int counter = 1; counter < 10000; ++counter) {
        const auto name = counter == 1 ? stem + ".json" : stem + "-" + std::to_string(counter) + ".json";
        const auto target = directory_ / name;
        std::error_code error;
        if (std::filesystem::exists(std::filesystem::symlink_status(target, error)))
            continue;
        try {
            platform::Files::renameNoReplace(fileURL(), target);
            return target;
        } catch (const platform::FileError& e) {
            if (e.code == platform::FileError::Code::alreadyExists)
                continue;
            return std::nullopt;
        } catch (...) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

} // namespace zentrova::app
