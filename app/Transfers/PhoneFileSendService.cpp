#include "app/Transfers/PhoneFileSendService.hpp"

#include "app/Localization/AppResources.hpp"
#include "app/Sessions/AccountRelayClient.hpp"
#include "app/Transfers/PhoneFileMime.hpp"
#include "domain/Security/FileLocationGuard.hpp"
#include "kit/API/PeltoAPI.hpp"
#include "kit/Crypto/DataKeySessionEncryptor.hpp"
#include "kit/Files/AttachmentUploadCheckpoint.hpp"
#include "kit/Files/IncomingFileRules.hpp"
#include "kit/Files/IncomingFileTransfer.hpp"
#include "kit/Mirror/MirrorSessionDescriptor.hpp"
#include "kit/Mirror/MirrorSessionWriter.hpp"
#include "kit/SessionCrypto.hpp"
#include "platform/HostName.hpp"
#include "platform/SecureRandom.hpp"
#include "platform/runtime/Cancellation.hpp"
#include "platform/runtime/Runtime.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::app {

namespace fs = std::filesystem;
using platform::Async;
using platform::Bytes;
using Rejection = kit::TerminalAttachmentRejection;

namespace {

std::string newId() {
    auto text = platform::SecureRandom::upperCaseUUID();
    for (auto& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

/// Closes a descriptor on every path out of the read.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

PhoneFileSendService::PhoneFileSendService(ContextProvider contextProvider,
                                           std::shared_ptr<const PhoneInboxPosting> poster,
                                           std::shared_ptr<platform::HttpSession> session,
                                           std::shared_ptr<platform::Sleeper> relaySleeper,
                                           kit::AttachmentTiming timing)
    : context(std::move(contextProvider))
    , apiFactory(relayAPI(std::move(session), relaySleeper))
    , computerName(platform::HostName::computerName)
    , homePath(domain::FileLocationGuard::readOnlyHomePath)
    , now([] { return std::chrono::system_clock::now(); })
    , readFile([](const platform::Url& url) {
        auto path = filePath(url);
        if (!path)
            throw std::system_error(std::make_error_code(std::errc::invalid_argument), "not a file URL");
        return readCapped(*path);
    })
    , inbox(std::move(poster))
    , transferTiming(timing) {
    if (transferTiming.clock == nullptr || transferTiming.sleeper == nullptr)
        throw std::invalid_argument("the phone file sender needs the clock and sleeper of its uploads");
    if (!relaySleeper)
        throw std::invalid_argument("the phone file sender needs the sleeper of its relay clients");
}

PhoneFileSendService::APIFactory
PhoneFileSendService::relayAPI(std::shared_ptr<platform::HttpSession> session,
                               std::shared_ptr<platform::Sleeper> sleeper) {
    return [session = std::move(session), sleeper = std::move(sleeper)](const UsageAccountContext& identity) {
        auto client = accountRelayClient(identity, session, sleeper);
        return PhoneFileSendAPI{client, client};
    };
}

std::optional<fs::path> PhoneFileSendService::filePath(const platform::Url& url) {
    if (url.scheme != "file" || url.path.empty())
        return std::nullopt;
    return fs::path(url.path);
}

platform::Url PhoneFileSendService::fileURL(const fs::path& path) {
    platform::Url url;
    url.scheme = "file";
    url.path = path.string();
    return url;
}

PhoneFileSendService::Prepared PhoneFileSendService::prepare(const platform::Url& url) {
    const auto path = filePath(url);
    if (!path)
        return PhoneFileSendError(PhoneFileSendError::Code::unreadable);
    struct stat info {};
    if (::stat(path->c_str(), &info) != 0)
        return PhoneFileSendError(PhoneFileSendError::Code::unreadable);
    if (S_ISDIR(info.st_mode) || !S_ISREG(info.st_mode))
        return PhoneFileSendError(PhoneFileSendError::Code::notRegularFile);
    const std::int64_t size = info.st_size;
    if (size < 1)
        return PhoneFileSendError::rejected(Rejection{Rejection::Code::empty});
    if (size > maxBytes)
        return PhoneFileSendError::rejected(Rejection{Rejection::Code::tooBig});
    PreparedPhoneFile file;
    file.id = newId();
    file.url = url;
    file.name = path->filename().string();
    file.size = size;
    file.mimeType = PhoneFileMime::mimeType(file.name);
    return file;
}

Bytes PhoneFileSendService::readCapped(const fs::path& path, std::int64_t limit) {
    // Non-blocking, so a FIFO put in the file's place cannot stall the send; a regular file reads
    // the same either way.
    Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
    if (file.fd < 0)
        throw std::system_error(errno, std::generic_category(), "open");
    struct stat info {};
    if (::fstat(file.fd, &info) != 0)
        throw std::system_error(errno, std::generic_category(), "fstat");
    if (!S_ISREG(info.st_mode))
        throw std::system_error(std::make_error_code(std::errc::invalid_argument), "not a regular file");
    Bytes data;
    const auto cap = static_cast<std::size_t>(std::max<std::int64_t>(limit, 0));
    data.reserve(std::min<std::size_t>(cap, static_cast<std::size_t>(std::max<off_t>(info.st_size, 0))));
    constexpr std::size_t block = 1 << 20;
    while (data.size() < cap) {
        const auto want = std::min(block, cap - data.size());
        const auto old = data.size();
        data.resize(old + want);
        const auto got = ::read(file.fd, data.data() + old, want);
        if (got < 0) {
            if (errno == EINTR) {
                data.resize(old);
                continue;
            }
            throw std::system_error(errno, std::generic_category(), "read");
        }
        data.resize(old + static_cast<std::size_t>(got));
        if (got == 0)
            break;
    }
    return data;
}

std::string PhoneFileSendService::inboxTitle(std::string_view computer) {
    return inboxTitle(domain::ZVLanguage::resolved(), computer);
}

std::string PhoneFileSendService::inboxTitle(domain::ZVLanguage language, std::string_view computer) {
    auto isSpace = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    };
    while (!computer.empty() && isSpace(computer.front()))
        computer.remove_prefix(1);
    while (!computer.empty() && isSpace(computer.back()))
        computer.remove_suffix(1);
    std::string text(computer);
    constexpr std::string_view suffix = ".local";
    if (text.size() >= suffix.size()) {
        std::string tail = text.substr(text.size() - suffix.size());
        for (auto& c : tail)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (tail == suffix)
            text.resize(text.size() - suffix.size());
    }
    return text.empty() ? AppResources::tr(language, "电脑") : text;
}

const std::string& PhoneFileSendService::defaultNote() {
    static const std::string note = AppResources::tr("从 Mac 发送");
    return note;
}

Async<PhoneFileSendReceipt> PhoneFileSendService::send(PreparedPhoneFile file, Progress progress) const {
    std::exception_ptr failure;
    try {
        auto steps = sendSteps(std::move(file), std::move(progress));
        co_return co_await std::move(steps);
    } catch (...) {
        failure = std::current_exception();
    }
    throw PhoneFileSendError::mapping(failure);
}

Async<PhoneFileSendReceipt> PhoneFileSendService::sendSteps(PreparedPhoneFile file, Progress progress) const {
    using Code = PhoneFileSendError::Code;
    const auto identity = context ? context() : std::nullopt;
    if (!identity)
        throw PhoneFileSendError(Code::notBound);
    std::optional<Bytes> keySeed = identity->machineKey ? identity->machineKey : identity->masterSecret;
    if (!keySeed)
        throw PhoneFileSendError(Code::notBound);
    if (identity->machineId.empty())
        throw PhoneFileSendError(Code::machineUnknown);
    co_await platform::throwIfCancelled();

    // Shared with the blocking read, which outlives this frame when the send is cancelled meanwhile.
    struct Read {
        Bytes bytes;
        bool failed = false;
    };
    auto read = std::make_shared<Read>();
    {
        const auto reader = readFile;
        const auto url = file.url;
        auto reading = platform::Runtime::runBlocking([reader, url, read] {
            try {
                read->bytes = reader(url);
            } catch (...) {
                read->failed = true;
            }
        });
        co_await std::move(reading);
    }
    if (read->failed)
        throw PhoneFileSendError(Code::unreadable);
    const auto data = std::make_shared<Bytes>(std::move(read->bytes));
    const auto byteCount = static_cast<std::int64_t>(data->size());
    if (byteCount == 0)
        throw PhoneFileSendError::rejected(Rejection{Rejection::Code::empty});
    if (byteCount > maxBytes)
        throw PhoneFileSendError::rejected(Rejection{Rejection::Code::tooBig});

    const auto api = apiFactory(*identity);
    const kit::MirrorSessionWriter writer(api.sessions, identity->contentPublicKey, *keySeed);
    const auto computer = computerName ? computerName() : std::string();
    const auto home = homePath ? homePath() : std::string();
    const std::string inboxId(kit::MirrorSessionDescriptor::fileInboxSessionId);

    kit::MirrorSessionDescriptor descriptor;
    descriptor.claudeSessionId = inboxId;
    descriptor.machineId = identity->machineId;
    descriptor.host = computer;
    descriptor.path = home;
    descriptor.name = std::string(kit::IncomingFileRules::dropboxTitlePrefix) + computer;
    descriptor.os = std::string(kit::MirrorSessionDescriptor::linuxOS);
    descriptor.flavor = "claude";
    descriptor.isMirror = false;
    descriptor.shared = false;
    auto ensuring = writer.ensureSession(descriptor);
    const auto sessionId = co_await std::move(ensuring);

    const auto dataKey = kit::MirrorSessionWriter::dataKey(*keySeed, identity->machineId, inboxId);
    kit::SessionCrypto crypto(std::make_shared<kit::DataKeySessionEncryptor>(dataKey));
    auto checkpoint =
        std::make_shared<kit::AttachmentUploadCheckpoint>(std::vector<std::string>{}, std::nullopt, [] {});
    auto uploading =
        kit::IncomingFileTransfer::upload(*data, sessionId, crypto, *api.attachments, std::move(progress),
                                          checkpoint, std::nullopt, transferTiming);
    const auto refs = co_await std::move(uploading);
    co_await platform::throwIfCancelled();

    PhoneInboxFileMessage message;
    message.id = std::string(messageIdPrefix) + file.id;
    message.title = inboxTitle(computer);
    message.attachmentId = file.id;
    message.sessionId = sessionId;
    message.refs = refs;
    message.name = file.name;
    message.size = byteCount;
    message.mimeType = file.mimeType;
    auto posting = inbox->post(message);
    const auto delivery = co_await std::move(posting);
    if (delivery.attachments < 1)
        throw PhoneFileSendError::inboxOutdated();
    if (!delivery.duplicate && !delivery.synced)
        throw PhoneFileSendError::inboxPending();

    kit::IncomingFile record;
    record.id = file.id;
    record.name = file.name;
    record.size = byteCount;
    record.mimeType = file.mimeType;
    record.refs = refs;
    record.note = defaultNote();
    std::optional<std::string> encoded;
    try {
        encoded = kit::IncomingFileTransfer::messageRecord(record, now(), recordSender);
    } catch (...) {
        encoded.reset();
    }
    if (encoded) {
        std::vector<kit::MirrorOutgoingMessage> outgoing{
            {std::string(localIdPrefix) + file.id, Bytes(encoded->begin(), encoded->end())}};
        bool appended = true;
        try {
            auto appending = writer.append(std::move(outgoing), sessionId, identity->machineId, inboxId);
            co_await std::move(appending);
        } catch (...) {
            // The file is registered and on the relay; a missing record only keeps it off the
            // session's list, which the next send does not repair either.
            appended = false;
        }
        (void)appended;
    }
    co_return PhoneFileSendReceipt{sessionId, delivery.pushed};
}

} // namespace zentrova::app
