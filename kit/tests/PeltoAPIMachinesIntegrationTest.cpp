/*
 * Checks the machine, push-token and terminal-approval calls of PeltoAPI through the fixture's
 * relay. Some tests work on state the relay really holds, others replace its answer with a fault
 * to get bodies it would not send by itself. Decoded results are compared first, and where the
 * wire format matters the journaled request is compared as well.
 */
#include "kit/tests/RelayEndpointFixture.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;
using namespace zentrova::kit::testing;
using zentrova::platform::Async;
using zentrova::platform::Bytes;
using zentrova::platform::Json;
namespace json = zentrova::platform::json;

namespace {

class PeltoAPIMachinesIntegrationTest : public RelayEndpointFixture {
protected:
    // The id is taken as Json and not as a string, so a test can pass 7 and get a record that is
    // wrong in that one field.
    static Json machineRecord(const Json& id) {
        return {{"id", id},      {"metadataVersion", 1}, {"daemonStateVersion", 0}, {"active", true},
                {"activeAt", 5}, {"createdAt", 1},       {"updatedAt", 2}};
    }
    // Valid for one GET, so each list call in a test needs its own answer queued just before it.
    void answerMachinesWith(const Json& body) {
        Json fault = {{"match", {{"method", "GET"}, {"path", "/v1/machines"}}},
                      {"times", 1},
                      {"status", 200},
                      {"json", body}};
        relay.addFault(json::writeCompact(fault));
    }
};

} // namespace

TEST_F(PeltoAPIMachinesIntegrationTest, TheMachineListSkipsRecordsThatDoNotDecode) {
    std::vector<std::string> lines;
    auto client = api("t");
    client.logger.callback = [&](const std::string& line) { lines.push_back(line); };

    // Of the three entries only "m1" decodes: 5 is not an object and the last has a numeric id.
    // The two losses share one log line that gives their count.
    answerMachinesWith(Json::array({machineRecord("m1"), 5, machineRecord(7)}));
    auto listed = run<std::vector<Machine>>([&] { return client.machines(); });
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].id, "m1");
    EXPECT_EQ(lines, std::vector<std::string>{"PeltoAPI skipped 2 machine record(s)"});

    lines.clear();
    answerMachinesWith(Json::array());
    EXPECT_TRUE(run<std::vector<Machine>>([&] { return client.machines(); }).empty());
    EXPECT_TRUE(lines.empty());
    // Leniency ends at the single record: an answer that is not an array at all fails the whole
    // call.
    answerMachinesWith(Json::object({{"machines", Json::array()}}));
    EXPECT_EQ(apiError([&]() -> Async<void> { co_await client.machines(); }),
              PeltoAPIError::decoding("machines is not an array"));
}

TEST_F(PeltoAPIMachinesIntegrationTest, MachinesAreReadAndDeleted) {
    auto client = api("t");
    // The daemon registers its machine; the relay client only reads and deletes.
    run<Json>([&]() -> Async<Json> {
        std::vector<QueryItem> none;
        auto answer = co_await client.requestWithMeta<Json>(
            "POST", "/v1/machines", none, std::string(R"({"id":"mac-1","metadata":"sealed"})"), false, false);
        co_return answer.value;
    });
    auto machine = run<Machine>([&] { return client.machine("mac-1"); });
    EXPECT_EQ(machine.metadata, "sealed");
    auto all = run<std::vector<Machine>>([&] { return client.machines(); });
    // The list and the single read must decode the same machine to equal values.
    EXPECT_EQ(all, std::vector<Machine>{machine});
    auto deleted = run<SuccessResponse>([&] { return client.deleteMachine("mac-1"); });
    EXPECT_EQ(deleted, (SuccessResponse{true, std::nullopt, "mac-1"}));
    EXPECT_EQ(apiError([&]() -> Async<void> { co_await client.machine("mac-1"); }),
              PeltoAPIError::http(404, "Machine not found"));

    // A success status with an empty body counts as a default SuccessResponse and not as a
    // decoding error.
    relay.addFault(
        R"({"match":{"method":"DELETE","path":"/v1/machines/mac-2"},"times":1,"status":200,"body":""})");
    EXPECT_EQ(run<SuccessResponse>([&] { return client.deleteMachine("mac-2"); }), SuccessResponse{});
}

TEST_F(PeltoAPIMachinesIntegrationTest, PushTokensStayOnePathPieceWhateverTheyHold) {
    auto client = api("t");
    // Mixes characters that would split or alter a path, the slash and the colon, with the marks -
    // _ . ~ that may stay as they are. The JSON body carries the token unchanged; in the path it
    // becomes ab%2Fcd%3Aef-_.~9Z.
    const std::string token = "ab/cd:ef-_.~9Z";
    EXPECT_EQ(run<SuccessResponse>([&] { return client.registerPushToken(token); }).success, true);
    EXPECT_EQ(requests("POST", "/v1/push-tokens")[0]["body"], R"({"token":"ab/cd:ef-_.~9Z"})");
    EXPECT_EQ(run<SuccessResponse>([&] { return client.deletePushToken(token); }).success, true);
    EXPECT_EQ(requests("DELETE", "/v1/push-tokens/ab%2Fcd%3Aef-_.~9Z").size(), 1u);
    // The second delete gets a 404, which shows that the first one reached the same token that was
    // registered.
    EXPECT_EQ(apiError([&]() -> Async<void> { co_await client.deletePushToken(token); }),
              PeltoAPIError::http(404, "Push token not found"));
    // A token that would name the collection or walk up to another route is not sent.
    auto sent = journal().size();
    // An empty token would leave just the collection path, and "." or ".." contain nothing that
    // percent-encoding would change, so they have to be refused before sending. The journal length
    // proves it.
    for (std::string bad : {"", ".", ".."})
        EXPECT_EQ(apiError([&]() -> Async<void> { co_await client.deletePushToken(bad); }),
                  PeltoAPIError(PeltoAPIError::Code::invalidURL))
            << bad;
    EXPECT_EQ(journal().size(), sent);
}

TEST_F(PeltoAPIMachinesIntegrationTest, ATerminalIsAnsweredWithBase64Texts) {
    relay.addFault(R"({"match":{"path":"/v1/auth/response"},"status":200,"json":{"success":true}})");
    auto client = api("t");
    // 0xFB is chosen because it encodes to "+w==", which pins the standard alphabet with padding;
    // the URL variant would have "-" there. Empty bytes become an empty string, and the member is
    // still sent.
    auto answer = run<SuccessResponse>([&] { return client.approveTerminal(Bytes{1, 2, 3, 0xFB}, Bytes{}); });
    EXPECT_EQ(answer.success, true);
    EXPECT_EQ(requests("POST", "/v1/auth/response")[0]["body"], R"({"publicKey":"AQID+w==","response":""})");
}
