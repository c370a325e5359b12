/*
 * Moves encrypted blobs through the real API client and a local relay, and checks what arrives on
 * the wire. A transfer has two stages: the client asks the relay for an upload slot, then sends
 * the bytes to the URL, with the method and form fields, that the slot names. The slot may point
 * at the relay or at a separate storage host, which decides whether the bearer token goes along.
 * The tests script slots as one-time relay answers and read the relay's journal afterwards. The
 * last test covers the upload timeout as plain arithmetic, without a relay.
 */
#include "kit/Crypto/Base64Coding.hpp"
#include "kit/Diagnostics/PeltoDiagnostics.hpp"
#include "kit/tests/RelayEndpointFixture.hpp"
#include "kit/tests/SystemRealtimeEnvironment.hpp"
#include "platform/http/URLError.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <regex>

using namespace zentrova::kit;
using namespace zentrova::kit::testing;
using zentrova::platform::Async;
using zentrova::platform::Bytes;
using zentrova::platform::Json;
using zentrova::platform::Url;
namespace json = zentrova::platform::json;
using namespace std::chrono_literals;

namespace {

class PeltoAPIAttachmentsIntegrationTest : public RelayEndpointFixture {
protected:
    /// The same relay under its second loopback name: a host that is not the relay's.
    std::string storageBase() const { return "http://localhost:" + std::to_string(relay.port()); }

    /// The next upload slot that the relay hands out.
    void scriptSlot(const Json& slot) {
        // The fault replaces the answer to one slot request and is then spent, so call this right
        // before the slot request it is meant for.
        Json fault = {{"match", {{"method", "POST"}, {"path", "/v1/sessions/s1/attachments/request-upload"}}},
                      {"times", 1},
                      {"status", 200},
                      {"json", slot}};
        relay.addFault(json::writeCompact(fault));
    }
    // The session must stay "s1", as the scripted answer matches on that path. The size of 3 is
    // what the relay is told, not a limit on what a test uploads afterwards.
    AttachmentUploadResponse slot(PeltoAPI& client) {
        return run<AttachmentUploadResponse>(
            [&] { return client.requestAttachmentUpload("s1", "chunk.enc", 3); });
    }
    // The journal is JSON, so it carries bodies in Base64 to keep arbitrary bytes intact.
    static Bytes bodyOf(const Json& request) {
        return Base64Coding::decode(request["bodyBase64"].get<std::string>());
    }
    // Gives the same bytes on each run, starting 7, 138, 13. As 131 is odd, 256 steps in a row
    // pass through all byte values, so zero bytes and invalid UTF-8 are covered.
    static Bytes binary(std::size_t size) {
        Bytes bytes(size);
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<std::uint8_t>((i * 131 + 7) % 256);
        return bytes;
    }
    // The sleeper records short waits as well as deadlines. In these tests 5 s separates the two,
    // the same limit that the other API tests use.
    std::vector<std::chrono::nanoseconds> deadlines() {
        std::vector<std::chrono::nanoseconds> out;
        for (auto d : sleeper.requested())
            if (d >= 5s)
                out.push_back(d);
        return out;
    }
};

} // namespace

TEST_F(PeltoAPIAttachmentsIntegrationTest, ABlobTravelsToTheRelayAndBackWithTheToken) {
    auto client = api("t");
    const auto bytes = binary(5'000'000);
    auto uploadSlot = run<AttachmentUploadResponse>([&] {
        return client.requestAttachmentUpload("s1", "chunk.enc", static_cast<std::int64_t>(bytes.size()));
    });
    EXPECT_EQ(uploadSlot.method, "PUT");
    EXPECT_EQ(requests("POST", "/v1/sessions/s1/attachments/request-upload")[0]["body"],
              R"({"filename":"chunk.enc","size":5000000})");
    run([&]() -> Async<void> { co_await client.uploadAttachment(bytes, uploadSlot); });
    auto url = run<Url>([&] { return client.requestAttachmentDownload("s1", uploadSlot.ref); });
    // The blob has to come back unchanged through the relay's own storage, so no slot is scripted
    // in this test.
    EXPECT_EQ(run<Bytes>([&] { return client.downloadAttachment(url); }), bytes);

    auto put = requests("PUT", "/v1/sessions/s1/attachments/" + uploadSlot.ref);
    ASSERT_EQ(put.size(), 1u);
    EXPECT_EQ(header(put[0], "Authorization"), "Bearer t");
    EXPECT_EQ(header(put[0], "Content-Type"), "application/octet-stream");
    EXPECT_EQ(bodyOf(put[0]), bytes);
    auto get = requests("GET", "/v1/sessions/s1/attachments/" + uploadSlot.ref);
    ASSERT_EQ(get.size(), 1u);
    EXPECT_EQ(header(get[0], "Authorization"), "Bearer t");
    // The download carries the token but not the client header that ordinary API requests send.
    EXPECT_EQ(header(get[0], "X-Pelto-Client"), std::nullopt);
    // The slot request has the pipeline's 25 s deadline, the upload 15 s plus 1 s per 100,000 bytes.
    EXPECT_EQ(deadlines(), (std::vector<std::chrono::nanoseconds>{25s, 65s}));

    // The diagnostics are shared by the whole process and may hold events of earlier tests. The
    // two attachment events of this test are therefore taken from the end of the list.
    auto events = PeltoDiagnostics::shared().events();
    std::vector<PeltoDiagnosticEvent> attachments;
    for (const auto& e : events)
        if (e.kind.starts_with("attachment."))
            attachments.push_back(e);
    ASSERT_GE(attachments.size(), 2u);
    const auto& slotEvent = attachments[attachments.size() - 2];
    const auto& blobEvent = attachments.back();
    EXPECT_EQ(slotEvent.kind, "attachment.request-upload");
    EXPECT_EQ(slotEvent.statusCode, 200);
    EXPECT_EQ(slotEvent.bytes, 5'000'000);
    EXPECT_EQ(blobEvent.kind, "attachment.blob");
    EXPECT_EQ(blobEvent.method, "PUT");
    // The session id and the blob reference are replaced by placeholders, so the recorded path
    // does not identify either.
    EXPECT_EQ(blobEvent.path, "/v1/sessions/:session/attachments/:blob");
    EXPECT_EQ(blobEvent.host, "127.0.0.1");
}

TEST_F(PeltoAPIAttachmentsIntegrationTest, AFormGoesToTheStorageHostWithoutTheToken) {
    auto client = api("t");
    // The method is given in lower case and must still select the form upload.
    scriptSlot({{"ref", "r1"},
                {"uploadUrl", storageBase() + "/storage/r1?sig=a%2Fb"},
                {"method", "post"},
                {"formFields", {{"key", "uploads/r1"}, {"policy", "eyJ4IjoxfQ=="}}}});
    auto formSlot = slot(client);
    // A zero byte, an invalid UTF-8 byte, a line break and two dashes would expose a form writer
    // that treats the file as text or mistakes its content for a boundary.
    const Bytes bytes = {0x00, 0xFF, '\r', '\n', '-', '-'};
    run([&]() -> Async<void> { co_await client.uploadAttachment(bytes, formSlot); });

    auto posts = requests("POST", "/storage/r1");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(header(posts[0], "Authorization"), std::nullopt);
    auto type = header(posts[0], "Content-Type").value_or("");
    std::smatch match;
    // The boundary ends in an upper-case random UUID: the fixed 4 is its version and [89AB] its
    // variant. It differs between uploads, so the test has to read it from the header before it
    // can build the expected body.
    ASSERT_TRUE(
        std::regex_match(type, match,
                         std::regex("multipart/form-data; boundary=(PeltoBoundary-[0-9A-F]{8}-[0-9A-F]{4}-4"
                                    "[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12})")))
        << type;
    const std::string b = match[1];
    // The form fields come before the file part. The file content is built from an iterator range,
    // because a C string would end at the zero byte.
    std::string expected =
        "--" + b + "\r\nContent-Disposition: form-data; name=\"key\"\r\n\r\nuploads/r1\r\n" + "--" + b +
        "\r\nContent-Disposition: form-data; name=\"policy\"\r\n\r\neyJ4IjoxfQ==\r\n" + "--" + b +
        "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"attachment.enc\"\r\n" +
        "Content-Type: application/octet-stream\r\n\r\n" + std::string(bytes.begin(), bytes.end()) +
        "\r\n--" + b + "--\r\n";
    EXPECT_EQ(bodyOf(posts[0]), Bytes(expected.begin(), expected.end()));
    EXPECT_EQ(posts[0]["form"]["fileName"], "attachment.enc");
    // The object's path is hidden behind one placeholder, so neither the key nor the signed query
    // of the upload URL shows up in the diagnostics.
    EXPECT_EQ(PeltoDiagnostics::shared().events().back().path, "/:storage-object");
    EXPECT_EQ(PeltoDiagnostics::shared().events().back().host, "localhost");

    // A slot without form fields gives the file part alone; the stored blob downloads without a token.
    scriptSlot({{"ref", "r2"}, {"uploadUrl", storageBase() + "/storage/r2"}, {"method", "POST"}});
    auto bare = slot(client);
    run([&]() -> Async<void> { co_await client.uploadAttachment(bytes, bare); });
    auto barePost = requests("POST", "/storage/r2")[0];
    auto body = bodyOf(barePost);
    auto bareType = header(barePost, "Content-Type").value_or("");
    // "boundary=" is 9 characters long, so this takes what follows it up to the end of the header.
    auto boundary = bareType.substr(bareType.find("boundary=") + 9);
    EXPECT_TRUE(std::string(body.begin(), body.end())
                    .starts_with("--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; "));
    auto storageURL = *Url::parse(storageBase() + "/storage/r2");
    EXPECT_EQ(run<Bytes>([&] { return client.downloadAttachment(storageURL); }), bytes);
    EXPECT_EQ(header(requests("GET", "/storage/r2")[0], "Authorization"), std::nullopt);
}

TEST_F(PeltoAPIAttachmentsIntegrationTest, TheTokenGoesOnlyToTheRelaysOwnOrigin) {
    auto client = api("t");
    const Bytes bytes = {1, 2, 3};
    struct Case {
        std::string url;
        std::string method;
        bool token;
    };
    const std::string port = std::to_string(relay.port());
    // The token needs both a PUT and the relay's own origin. The third row goes to the relay
    // itself, but as a form, and so travels without it.
    const std::vector<Case> cases = {
        {relay.baseURL() + "/storage/same", "put", true},
        {storageBase() + "/storage/other-name", "PUT", false},
        {relay.baseURL() + "/storage/form", "POST", false},
    };
    for (const auto& c : cases) {
        scriptSlot({{"ref", "r"}, {"uploadUrl", c.url}, {"method", c.method}});
        auto target = slot(client);
        run([&]() -> Async<void> { co_await client.uploadAttachment(bytes, target); });
        // The slot request comes first, so the last journal entry is the upload.
        EXPECT_EQ(header(journal().back(), "Authorization").has_value(), c.token) << c.url << " " << c.method;
    }
    // Scheme, host and port must all match. Hosts are compared by name, not by the address they
    // lead to, so LOCALHOST differs from 127.0.0.1. A URL without a port means port 80 for http,
    // which is not the relay's port.
    for (const auto& [url, same] : std::vector<std::pair<std::string, bool>>{
             {relay.baseURL() + "/x", true},
             {"http://LOCALHOST:" + port + "/x", false},
             {"http://127.0.0.1:" + std::to_string(relay.port() + 1) + "/x", false},
             {"https://127.0.0.1:" + port + "/x", false},
             {"http://127.0.0.1/x", false},
             {"file:///etc/passwd", false},
         })
        EXPECT_EQ(client.isRelayOrigin(*Url::parse(url)), same) << url;

    // Here the relay's base URL has no port, so the explicit port 80 counts as the same origin.
    auto relayOnDefaultPort = api("http://127.0.0.1", "t");
    EXPECT_TRUE(relayOnDefaultPort.isRelayOrigin(*Url::parse("http://127.0.0.1:80/x")));
}

TEST_F(PeltoAPIAttachmentsIntegrationTest, UnusableSlotsAndRefusedTransfers) {
    // The test builds its own session object instead of using a bare token, because it checks at
    // the end whether the session was invalidated.
    auto auth = std::make_shared<AuthSession>(
        Credentials{"t", "secret", *Url::parse(relay.baseURL()), std::nullopt, std::nullopt});
    PeltoAPI client(auth, PeltoAPI::defaultSession(), zentrova::kit::testsupport::systemSleeper());
    client.sleeper = zentrova::kit::testsupport::lent(sleeper);
    const Bytes bytes = {1, 2, 3};
    struct Case {
        std::string name;
        Json slot;
        PeltoAPIError expected;
    };
    const std::string storage = storageBase() + "/storage/r";
    // These slots decode well but are refused before sending. A quote would close the name
    // parameter in the part's header, and a line break could start a new header line there, so
    // both give invalidResponse. The 501 for PATCH is made by the client and comes from no server.
    const std::vector<Case> cases = {
        {"PATCH",
         {{"ref", "r"}, {"uploadUrl", storage}, {"method", "PATCH"}},
         PeltoAPIError::http(501, "Unsupported attachment upload method")},
        {"quote in a field name",
         {{"ref", "r"}, {"uploadUrl", storage}, {"method", "POST"}, {"formFields", {{"a\"; x=\"y", "v"}}}},
         PeltoAPIError(PeltoAPIError::Code::invalidResponse)},
        {"line break in a field value",
         {{"ref", "r"},
          {"uploadUrl", storage},
          {"method", "POST"},
          {"formFields", {{"key", "v\r\nX-Evil: 1"}}}},
         PeltoAPIError(PeltoAPIError::Code::invalidResponse)},
        {"line feed in a field name",
         {{"ref", "r"}, {"uploadUrl", storage}, {"method", "POST"}, {"formFields", {{"a\nb", "v"}}}},
         PeltoAPIError(PeltoAPIError::Code::invalidResponse)},
    };
    for (const auto& c : cases) {
        scriptSlot(c.slot);
        auto target = slot(client);
        // Counted after the slot request, which is itself in the journal, so that only the upload
        // could raise the number.
        auto before = journal().size();
        EXPECT_EQ(apiError([&]() -> Async<void> { co_await client.uploadAttachment(bytes, target); }),
                  c.expected)
            << c.name;
        EXPECT_EQ(journal().size(), before) << c.name << " sent something";
    }

    // A slot that does not name a usable URL fails to decode; one that names a file is never read.
    scriptSlot({{"ref", "r"}, {"uploadUrl", "not a url"}, {"method", "PUT"}});
    EXPECT_EQ(apiError([&]() -> Async<void> { co_await client.requestAttachmentUpload("s1", "f", 3); }).code,
              PeltoAPIError::Code::decoding);
    EXPECT_EQ(PeltoDiagnostics::shared().events().back().kind, "attachment.request-upload");
    scriptSlot({{"ref", "r"}, {"uploadUrl", "file:///etc/passwd"}, {"method", "PUT"}});
    auto fileSlot = slot(client);
    auto before = journal().size();
    // The refusal arrives as a URLError and not as a PeltoAPIError, so the fixture's apiError
    // helper does not fit here.
    try {
        run([&]() -> Async<void> { co_await client.uploadAttachment(bytes, fileSlot); });
        ADD_FAILURE() << "uploaded to a file URL";
    } catch (const zentrova::platform::URLError& e) {
        EXPECT_EQ(e.code, zentrova::platform::URLError::Code::unsupportedURL);
    }
    EXPECT_EQ(journal().size(), before);

    // The fault names neither a method nor a number of times, and it answers both the upload and
    // the download below. The expected errors carry the status alone, without the text
    // "AccessDenied".
    relay.addFault(R"({"match":{"path":"/storage/denied"},"status":403,"body":"AccessDenied"})");
    scriptSlot({{"ref", "r"}, {"uploadUrl", storageBase() + "/storage/denied"}, {"method", "PUT"}});
    auto denied = slot(client);
    EXPECT_EQ(apiError([&]() -> Async<void> { co_await client.uploadAttachment(bytes, denied); }),
              PeltoAPIError::http(403));
    EXPECT_EQ(PeltoDiagnostics::shared().events().back().statusCode, 403);
    auto deniedURL = *Url::parse(storageBase() + "/storage/denied");
    EXPECT_EQ(apiError([&]() -> Async<void> { co_await client.downloadAttachment(deniedURL); }),
              PeltoAPIError::http(403));

    relay.addFault(R"({"match":{"path":"/v1/sessions/s1/attachments/gone"},"status":401,)"
                   R"("json":{"error":"device_revoked"}})");
    auto goneURL = *Url::parse(relay.baseURL() + "/v1/sessions/s1/attachments/gone");
    EXPECT_EQ(apiError([&]() -> Async<void> { co_await client.downloadAttachment(goneURL); }),
              PeltoAPIError::http(401, "device_revoked"));
    // A device_revoked answer to a blob download from the relay ends the session just as it does
    // for other API requests.
    EXPECT_TRUE(auth->isInvalidated());
}

TEST(PeltoAPIAttachmentsTest, UploadTimeOutsGrowWithTheBytes) {
    // The time is 15 s plus 1 ms per 100 bytes, held between 25 s and 300 s. So 1,000,000 bytes
    // give 15 + 10 = 25 s, 5,000,000 give 65 s, and 28,500,000 give 15 + 285 = 300 s. The largest
    // size must reach the upper limit too, without overflowing on the way.
    const std::vector<std::pair<std::size_t, std::int64_t>> cases = {
        {0, 25'000},
        {1'000'000, 25'000},
        {1'000'100, 25'001},
        {5'000'000, 65'000},
        {28'500'000, 300'000},
        {40'000'000, 300'000},
        {std::numeric_limits<std::size_t>::max(), 300'000}};
    for (const auto& [bytes, milliseconds] : cases)
        EXPECT_EQ(PeltoAPI::attachmentUploadTimeout(bytes).count(), milliseconds) << bytes;
}
