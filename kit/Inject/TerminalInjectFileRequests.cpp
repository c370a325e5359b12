// The file channel's two request factories of TerminalInjectRequest.

#include "kit/Files/TerminalFileRequest.hpp"
#include "kit/Inject/TerminalInject.hpp"
#include "kit/Inject/TerminalInjectRequest.hpp"
#include "platform/Json.hpp"

namespace zentrova::kit {

namespace {

TerminalInjectRequest fileRequest(TerminalInjectRequest::Kind kind, const TerminalFileRequest& file,
                                  platform::Clock::WallTime now) {
    TerminalInjectRequest r;
    r.id = TerminalInject::newRequestID();
    r.kind = kind;
    r.createdAt = TerminalInject::nowMilliseconds(now);
    r.file = TerminalInjectFileRecord::of(platform::Json(file));
    return r;
}

} // namespace

TerminalInjectRequest TerminalInjectRequest::fileRead(std::string path, platform::Clock::WallTime now) {
    return fileRequest(Kind::fileRead, TerminalFileRequest{std::move(path), std::nullopt, std::nullopt}, now);
}

TerminalInjectRequest TerminalInjectRequest::fileWrite(std::string path,
                                                       std::optional<std::string> expectedHash,
                                                       std::optional<TerminalInjectAttachment> content,
                                                       platform::Clock::WallTime now) {
    return fileRequest(Kind::fileWrite,
                       TerminalFileRequest{std::move(path), std::move(expectedHash), std::move(content)},
                       now);
}

} // namespace zentrova::kit
