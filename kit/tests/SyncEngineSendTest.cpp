// What a send puts into the outbox (records, their order and sealed documents, the pending row),
// what it refuses before anything is queued or uploaded, and the user's retry, cancel and discard of
// a whole send group.

#include "kit/Files/IncomingFileError.hpp"
#include "kit/Sync/OutboxWriteError.hpp"
#include "kit/tests/SyncEngineTestSupport.hpp"

#include <gtest/gtest.h>

#include <future>

namespace zentrova::kit::sync_engine_testing {
namespace {

using platform::Json;
using Review = PersistedOutboxMessage::Review;

/// The relay's upload routes: every slot request and every upload is counted.
void sendUploadRoutes(SyncEngineHarness& harness, const std::string& sessionId) {
    // The route handler outlives this function, so it shares ownership of the counter. The counter
    // is atomic because requests may be answered on another thread than the test's.
    auto next = std::make_shared<std::atomic<int>>(0);
    const auto base = harness.credentials.serverURL.string();
    harness.routes->route("POST /v1/sessions/" + sessionId + "/attachments/request-upload",
                          [next, base, sessionId](const platform::HttpRequest&) {
                              const int n = (*next)++;
                              platform::HttpResponse response;
                              response.status = 200;
                              response.body = Json{
                                  {"ref", "sessions/" + sessionId + "/attachments/up-" + std::to_string(n)},
                                  {"uploadUrl", base + "/upload/" + std::to_string(n)},
                                  {"method",
                                   "PUT"}}.dump();
                              return response;
                          });
    // Slot n hands out the address /upload/n, and only n from 0 to 7 is answered here. A test that
    // needs more than eight chunks has to raise this limit; the largest one in use takes four.
    for (int n = 0; n < 8; ++n)
        harness.routes->answerJSON("PUT /upload/" + std::to_string(n), 200, Json::object());
}

AttachmentPayload sendAttachment(const std::string& name, std::size_t size,
                                 std::optional<std::vector<std::string>> refs = std::nullopt) {
    // Without refs the engine has to upload the data itself. With refs the payload counts as
    // already uploaded, which lets a test look at the records without any upload.
    AttachmentPayload payload;
    payload.data = platform::Bytes(size, 0x41);
    payload.name = name;
    payload.mimeType = "image/png";
    payload.uploadedRefs = std::move(refs);
    return payload;
}

PersistedOutboxMessage sendRecord(const std::string& localId, std::optional<OutboxDeliveryState> state,
                                  bool attachment = false, std::optional<std::string> parent = std::nullopt) {
    PersistedOutboxMessage record;
    record.localId = localId;
    // This is a plain marker, not a sealed document, so `opened` cannot read such a record. It is
    // enough to show that a retry leaves the content alone.
    record.encryptedContent = "c-" + localId;
    record.plaintext = localId;
    record.createdAt = 11;
    // A count other than zero, so that the reset done by a retry can be seen.
    record.attempt = 2;
    record.deliveryState = state;
    if (attachment)
        record.isAttachment = true;
    record.parentLocalId = std::move(parent);
    return record;
}

// The default seq marks a row that stands for an outbox message. Passing a number such as 40 gives
// a row with the same local id that removing the send must leave in place.
TimelineMessage sendPendingRow(const std::string& localId, std::int64_t seq = TimelineMessage::outboxSeq) {
    TimelineMessage row;
    row.id = localId;
    row.localId = localId;
    row.seq = seq;
    row.deliveryState = MessageDeliveryState::failed;
    return row;
}

std::vector<std::string> sendLocalIds(const std::vector<PersistedOutboxMessage>& records) {
    std::vector<std::string> ids;
    for (const auto& record : records)
        ids.push_back(record.localId);
    return ids;
}

// Each test gets a fresh engine with one session "s" whose key is known and whose outbox is held.
// Tests reach the engine's state through `onEngine`, start sends through `send`, and then compare
// `records` and the opened documents.
class SyncEngineSendTest : public ::testing::Test {
protected:
    SyncEngineSendTest() {
        // The engine has to exist before onEngine can put the session record into it. Without the
        // key in that record a send to "s" would be refused, as the send to "unknown" is in a
        // later test.
        harness.make();
        keyText = harness.wrappedKeyText(9);
        onEngine([&](SyncCoordinator& engine) {
            Session record;
            record.id = "s";
            record.dataEncryptionKey = keyText;
            SyncCoordinatorTestPeer::sessionRecords(engine)["s"] = record;
            // Nothing is posted: the tests look at what the send queued.
            engine.holdOutbox("s");
        });
    }
    void onEngine(const std::function<void(SyncCoordinator&)>& body) { harness.onEngine(body); }
    /// The send's outcome: nothing, or what it threw.
    std::exception_ptr send(std::string text, std::vector<AttachmentPayload> attachments = {},
                            std::optional<std::string> localId = std::nullopt,
                            std::optional<UserMessageMeta> meta = std::nullopt) {
        // A null result means the send succeeded, so ASSERT_FALSE(send(...)) reads as "nothing was
        // thrown". The coroutine refers to this function's locals, which is sound because run
        // returns only after the coroutine has ended.
        std::exception_ptr error;
        auto engine = harness.engine;
        harness.run([&]() -> platform::Async<void> {
            try {
                // The engine takes the meta before the attachments and the local id, whereas this
                // helper takes it last.
                co_await engine->send(text, "s", meta, attachments, localId);
            } catch (...) {
                error = std::current_exception();
            }
        });
        return error;
    }
    std::vector<PersistedOutboxMessage> records() {
        // The list is a copy, so a test can keep it and compare it with a later state. A session
        // without an entry and one with an empty list look the same here; a test that must tell
        // them apart asks the outbox itself.
        std::vector<PersistedOutboxMessage> list;
        onEngine([&](SyncCoordinator& engine) {
            if (auto found = SyncCoordinatorTestPeer::outbox(engine).find("s");
                found != SyncCoordinatorTestPeer::outbox(engine).end())
                list = found->second;
        });
        return list;
    }
    /// The sealed document of a record, opened with the session's key.
    Json opened(const PersistedOutboxMessage& record) {
        // The steps of sealing are undone in reverse: base64, then decryption with the session's
        // key, then JSON. This works only for records that the engine sealed itself in `send`.
        Json document;
        onEngine([&](SyncCoordinator& engine) {
            auto crypto = engine.crypto("s");
            auto sealed = SessionCrypto::decodeBase64(record.encryptedContent);
            document = Json::parse(platform::textOf(crypto->encryptor()->decrypt(*sealed)));
        });
        return document;
    }

    SyncEngineHarness harness;
    std::string keyText;
};

// Attachments get the ids X-attachment-0 and X-attachment-1 and name X as their parent; the text
// takes the plain id X and comes last. Only the text gets a timeline row, so a group of three
// records shows as one message.
TEST_F(SyncEngineSendTest, AGroupIsItsAttachmentsInOrderThenItsTextAndARowWhenTheTimelineIsOpen) {
    sendUploadRoutes(harness, "s");
    // An empty list still counts as an open timeline. Without this entry there would be no place
    // for the pending row that is checked at the end.
    onEngine([](SyncCoordinator& engine) { SyncCoordinatorTestPeer::openTimelines(engine)["s"] = {}; });
    auto pictured = sendAttachment("a.png", 5, std::vector<std::string>{"sessions/s/attachments/r0"});
    pictured.width = 640;
    pictured.height = 480;
    auto onlyWidth =
        sendAttachment("b.png", 6,
                       std::vector<std::string>{"sessions/s/attachments/r1", "sessions/s/attachments/r2",
                                                "sessions/s/attachments/r3"});
    onlyWidth.width = 10;
    ASSERT_FALSE(send("look", {pictured, onlyWidth}, "X"));

    const auto list = records();
    ASSERT_EQ(sendLocalIds(list), (std::vector<std::string>{"X-attachment-0", "X-attachment-1", "X"}));
    EXPECT_EQ(harness.routes->count("POST /v1/sessions/s/attachments/request-upload"), 0u)
        << "usable references are not uploaded again";
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(list[i].isAttachment, true);
        EXPECT_EQ(list[i].parentLocalId, "X");
        EXPECT_EQ(list[i].deliveryState, OutboxDeliveryState::queued);
        EXPECT_FALSE(list[i].meta);
    }
    const auto first = opened(list[0]);
    // This reference points into `first`, which therefore has to stay a named local for as long as
    // `ev` is used.
    const auto& ev = first["content"]["data"]["ev"];
    EXPECT_EQ(first["role"], "session");
    EXPECT_EQ(first["content"]["data"]["role"], "user");
    EXPECT_EQ(ev["t"], "file");
    EXPECT_EQ(ev["ref"], "sessions/s/attachments/r0");
    EXPECT_FALSE(ev.contains("refs")) << "one reference gives no list";
    EXPECT_EQ(ev["size"], 5);
    EXPECT_EQ(ev["sendId"], "X");
    EXPECT_EQ(ev["image"], (Json{{"width", 640}, {"height", 480}}));
    // Here the event is copied, because the document returned by `opened` is a temporary and a
    // reference into it would dangle after this line.
    const auto second = opened(list[1])["content"]["data"]["ev"];
    EXPECT_EQ(second["ref"], "sessions/s/attachments/r1");
    // With several chunks `ref` holds the first reference and `refs` the whole list, the first one
    // included: r1, r2 and r3 give three entries.
    EXPECT_EQ(second["refs"].size(), 3u);
    EXPECT_FALSE(second.contains("image")) << "a width alone is no image size";

    const auto& text = list[2];
    EXPECT_EQ(text.plaintext, "look");
    EXPECT_FALSE(text.isAttachment);
    EXPECT_FALSE(text.parentLocalId);
    EXPECT_FALSE(text.resentCandidate) << "absent, never false";
    EXPECT_EQ(opened(text)["content"], (Json{{"type", "text"}, {"text", "look"}}));
    onEngine([&](SyncCoordinator& engine) {
        // An ASSERT inside a lambda leaves only the lambda, not the test. It still protects the
        // element access that follows.
        ASSERT_EQ(SyncCoordinatorTestPeer::openTimelines(engine)["s"].size(), 1u);
        const auto& row = SyncCoordinatorTestPeer::openTimelines(engine)["s"][0];
        EXPECT_EQ(row.id, "X");
        EXPECT_EQ(row.seq, TimelineMessage::outboxSeq);
        EXPECT_EQ(row.createdAt, text.createdAt);
        EXPECT_EQ(row.deliveryState, MessageDeliveryState::queued);
        EXPECT_TRUE(SyncCoordinatorTestPeer::phoneAuthoredSessionIDs(engine).contains("s"));
    });
    // The stored group equals the one in memory field by field, so a restart straight after the
    // send would find the same three records.
    EXPECT_EQ(harness.disk().loadOutbox().at("s"), list) << "the group is on disk";
}

// The size checks run before the first slot request, so a refused file costs no traffic and leaves
// no record. The limit itself is allowed: exactly 25 MiB passes and one byte more does not.
TEST_F(SyncEngineSendTest, FilesAreUploadedUpTo25MiBAndALargerOneIsRefusedBeforeAnyUpload) {
    sendUploadRoutes(harness, "s");
    const auto slots = "POST /v1/sessions/s/attachments/request-upload";
    auto tooBig = send("x", {sendAttachment("big", SyncCoordinator::largestAttachmentBytes + 1)});
    // Rethrowing a null exception pointer is undefined, so the ASSERT has to come before the try.
    ASSERT_TRUE(tooBig);
    try {
        std::rethrow_exception(tooBig);
    } catch (const IncomingFileError& error) {
        EXPECT_EQ(error.code, IncomingFileError::Code::tooBig);
    }
    // An empty file is refused with the same error type as a file that is too big; the code it
    // carries is not checked here.
    auto empty = send("x", {sendAttachment("empty", 0)});
    ASSERT_TRUE(empty);
    EXPECT_THROW(std::rethrow_exception(empty), IncomingFileError);
    EXPECT_EQ(harness.routes->count(slots), 0u);
    EXPECT_TRUE(records().empty());

    ASSERT_FALSE(send("", {sendAttachment("exact", SyncCoordinator::largestAttachmentBytes)}, "E"));
    // One slot is requested for each chunk. With full chunks, four of them for 25 MiB mean a chunk
    // size of at least 6.25 MiB and less than 8 1/3 MiB. A changed chunk size changes this number
    // and the refs count below.
    EXPECT_EQ(harness.routes->count(slots), 4u) << "25 MiB go up as four chunks";
    const auto list = records();
    ASSERT_EQ(sendLocalIds(list), (std::vector<std::string>{"E-attachment-0", "E"}));
    EXPECT_EQ(opened(list[0])["content"]["data"]["ev"]["refs"].size(), 4u);
    EXPECT_EQ(list[1].plaintext, "") << "an empty text is still queued";
}

// The local id makes a send repeatable: a caller may send L twice and gets success both times, but
// only the first call has an effect. The second text and its file are ignored even though they
// differ from the first.
TEST_F(SyncEngineSendTest, ARepeatedLocalIdQueuesAndUploadsNothing) {
    sendUploadRoutes(harness, "s");
    ASSERT_FALSE(send("first", {}, "L"));
    const auto before = records();
    // Comparing the number of saves also rules out a rewrite of the same list, which comparing the
    // records alone would not reveal.
    const int saves = harness.failing->outboxSaves;
    ASSERT_FALSE(send("again", {sendAttachment("f", 3)}, "L"));
    EXPECT_EQ(records(), before);
    EXPECT_EQ(harness.failing->outboxSaves, saves);
    EXPECT_EQ(harness.routes->count("POST /v1/sessions/s/attachments/request-upload"), 0u);
}

TEST_F(SyncEngineSendTest, TheMetaFollowsTheCodexRuleAndANewIdIsAnUpperCaseUUID) {
    UserMessageMeta own;
    // All three fields differ from what the engine fills in itself, so it is visible which of them
    // survive.
    own.sentFrom = "watch";
    own.submissionId = "mine";
    own.model = "m1";
    struct Case {
        const char* name;
        std::optional<std::string> flavor;
        std::optional<UserMessageMeta> meta;
        std::optional<std::string> sentFrom;
        std::optional<std::string> submission;
    };
    // In the last column "id" stands for the local id of the send in question. For codex the
    // submission id is that local id even if the caller gave "mine", while sentFrom is filled with
    // "ios" only when no meta came along. Other flavours pass the caller's meta on unchanged.
    const std::vector<Case> cases = {
        {"codex without meta", "codex", std::nullopt, "ios", "id"},
        {"codex replaces the caller's submission id", "codex", own, "watch", "id"},
        {"another flavour keeps the meta", "claude", own, "watch", "mine"},
        {"no flavour and no meta", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each case needs an id of its own, since a repeated one would queue nothing and back()
        // would return the record of the case before.
        const auto localId = "M" + std::to_string(n++);
        onEngine([&](SyncCoordinator& engine) {
            SessionMetadata metadata;
            metadata.flavor = c.flavor;
            SyncCoordinatorTestPeer::sessionMetadata(engine)["s"] = metadata;
        });
        ASSERT_FALSE(send("hi", {}, localId, c.meta)) << c.name;
        const auto record = records().back();
        const auto document = opened(record);
        // Without a meta the key is missing from the sealed document as well, not written as null.
        if (!c.sentFrom) {
            EXPECT_FALSE(record.meta) << c.name;
            EXPECT_FALSE(document.contains("meta")) << c.name;
            continue;
        }
        ASSERT_TRUE(record.meta) << c.name;
        EXPECT_EQ(record.meta->sentFrom, *c.sentFrom) << c.name;
        // For the first case this compares with "M0", for the third with "mine".
        EXPECT_EQ(record.meta->submissionId, *c.submission == "id" ? localId : *c.submission) << c.name;
        EXPECT_EQ(document["meta"]["sentFrom"], *c.sentFrom) << c.name;
        if (c.meta) {
            EXPECT_EQ(record.meta->model, "m1") << c.name;
        }
    }
    onEngine([](SyncCoordinator& engine) {
        SyncCoordinatorTestPeer::sessionMetadata(engine).clear();
        // A session in this set gets its new messages marked as resent candidates from the start;
        // in the other sends of these tests the mark is absent.
        SyncCoordinatorTestPeer::waitingForNetwork(engine).insert("s");
    });
    ASSERT_FALSE(send("fresh"));
    const auto fresh = records().back();
    EXPECT_TRUE(domain::UUID::fromString(fresh.localId));
    // 36 characters are 32 hex digits and four hyphens. The search below for a to f then shows
    // that no digit is in lower case.
    EXPECT_EQ(fresh.localId.size(), 36u);
    EXPECT_EQ(fresh.localId.find_first_of("abcdef"), std::string::npos);
    EXPECT_EQ(fresh.resentCandidate, true) << "a session waiting for the network";
}

TEST_F(SyncEngineSendTest, RefusalsQueueNothingAndAFailedWriteChangesNothing) {
    onEngine([](SyncCoordinator& engine) { SyncCoordinatorTestPeer::openTimelines(engine)["s"] = {}; });
    // This send succeeds and gives the starting point: one record and one timeline row. The
    // refusals below must leave exactly these.
    std::exception_ptr error = send("x", {}, std::nullopt);
    ASSERT_FALSE(error);
    const auto before = records();

    harness.failing->failOutboxSaves = true;
    std::optional<SyncCoordinator::Date> publishedAt;
    // The clock moves on before the failing send, so that a publish during it would carry a later
    // time than the one remembered here. Without the step both times could be equal and hide it.
    harness.advance(std::chrono::seconds(1));
    onEngine([&](SyncCoordinator& engine) { publishedAt = SyncCoordinatorTestPeer::lastPublishAt(engine); });
    error = send("lost", {}, "W");
    ASSERT_TRUE(error);
    try {
        std::rethrow_exception(error);
    } catch (const OutboxWriteError& write) {
        EXPECT_EQ(write.kind, OutboxWriteError::Case::storageUnavailable);
        EXPECT_EQ(write.errorDescription(),
                  "This message could not be saved. Check the free space on the phone and try again.");
    }
    // The outbox in memory must match the disk after a failed write. A message kept only in memory
    // would look queued and be lost at the next start.
    EXPECT_EQ(records(), before);
    onEngine([&](SyncCoordinator& engine) {
        EXPECT_EQ(SyncCoordinatorTestPeer::openTimelines(engine)["s"].size(), 1u)
            << "no row for the failed send";
        EXPECT_EQ(SyncCoordinatorTestPeer::lastPublishAt(engine), publishedAt) << "nothing published";
        EXPECT_FALSE(SyncCoordinatorTestPeer::publishTask(engine)) << "nothing published";
    });
    harness.failing->failOutboxSaves = false;
    EXPECT_EQ(OutboxWriteError(OutboxWriteError::Case::existingMessagesUnavailable).errorDescription(),
              "Earlier messages cannot be opened for now. Check the account, then reopen the app.");

    onEngine(
        [](SyncCoordinator& engine) { SyncCoordinatorTestPeer::goneOnServerSessionIDs(engine).insert("s"); });
    error = send("gone");
    ASSERT_TRUE(error);
    EXPECT_THROW(std::rethrow_exception(error), SyncError);
    // The mark is taken away again, so that the next refusal can come only from the missing key.
    onEngine(
        [](SyncCoordinator& engine) { SyncCoordinatorTestPeer::goneOnServerSessionIDs(engine).clear(); });
    // The fixture's `send` is tied to session "s", so the engine is called directly for a session
    // it has no record of.
    error = [&] {
        std::exception_ptr thrown;
        auto engine = harness.engine;
        harness.run([&]() -> platform::Async<void> {
            try {
                co_await engine->send("nobody", "unknown", std::nullopt);
            } catch (...) {
                thrown = std::current_exception();
            }
        });
        return thrown;
    }();
    ASSERT_TRUE(error);
    EXPECT_THROW(std::rethrow_exception(error), SyncError) << "no key for the session";
    EXPECT_EQ(records(), before);
}

// The session is still present when the send starts, so a check at the beginning passes. Only a
// second check after the upload, before the records are queued, can produce the expected
// SyncError.
TEST_F(SyncEngineSendTest, ASessionGoneWhileAFileUploadsQueuesNothing) {
    // The upload slot is answered only once the session has been removed on the server meanwhile.
    sendUploadRoutes(harness, "s");
    // The handler is stored in the harness's routes. A strong pointer in it would keep the engine
    // alive for as long as the route exists.
    std::weak_ptr<SyncCoordinator> weak = harness.engine;
    // This takes over the slot request from sendUploadRoutes, whose answer for PUT /upload/0 is
    // still needed for the file itself.
    harness.routes->route(
        "POST /v1/sessions/s/attachments/request-upload",
        [weak, base = harness.credentials.serverURL.string()](const platform::HttpRequest&) {
            // The removal is in place before the slot is answered (the upload runs off the engine's
            // strand, so the strand is free to take it meanwhile).
            if (auto engine = weak.lock()) {
                // The promise is shared because the wait below may give up after ten seconds; the
                // spawned task may then still run and needs a promise that exists.
                auto removed = std::make_shared<std::promise<void>>();
                auto done = removed->get_future();
                platform::Runtime::spawn(engine->strand(), [engine, removed]() -> platform::Async<void> {
                    co_await engine->onStrand([](SyncCoordinator& e) {
                        SyncCoordinatorTestPeer::goneOnServerSessionIDs(e).insert("s");
                    });
                    removed->set_value();
                });
                // Blocking here holds back the slot's answer until the session is marked as gone,
                // which fixes the order of the two events. The time limit keeps a stuck strand
                // from hanging the test.
                done.wait_for(std::chrono::seconds(10));
            }
            platform::HttpResponse response;
            response.status = 200;
            response.body = Json{
                {"ref", "sessions/s/attachments/late"},
                {"uploadUrl", base + "/upload/0"},
                {"method",
                 "PUT"}}.dump();
            return response;
        });
    auto error = send("x", {sendAttachment("f", 3)}, "G");
    ASSERT_TRUE(error);
    EXPECT_THROW(std::rethrow_exception(error), SyncError);
    EXPECT_TRUE(records().empty());
}

// The text record L is the anchor: its state decides whether a retry happens at all. Once it is
// failed, the failed members of the group are queued again where they stand, so attachments stay
// ahead of their text.
TEST_F(SyncEngineSendTest, RetryRequeuesOnlyFailedMembersOfAFailedAnchorInPlace) {
    struct Case {
        const char* name;
        std::vector<PersistedOutboxMessage> list;
        bool changes;
    };
    auto failedText = sendRecord("L", OutboxDeliveryState::failed);
    failedText.permanentFailure = true;
    failedText.resentCandidate = true;
    auto reviewed = failedText;
    reviewed.review = Review::unconfirmed;
    // In the first list, positions 1 and 3 are failed and belong to L. Position 2 is a member by
    // its id alone but is being sent, and position 0 is another send; both stay as they are.
    const std::vector<Case> cases = {
        {"failed anchor",
         {sendRecord("other", OutboxDeliveryState::queued),
          sendRecord("L-attachment-0", OutboxDeliveryState::failed, true, "L"),
          sendRecord("L-attachment-1", OutboxDeliveryState::sending, true), failedText},
         true},
        {"queued anchor with a failed attachment",
         {sendRecord("L-attachment-0", OutboxDeliveryState::failed, true, "L"),
          sendRecord("L", OutboxDeliveryState::queued)},
         false},
        {"a review mark the retained view does not offer to retry", {reviewed}, false},
    };
    for (const auto& c : cases) {
        onEngine([&](SyncCoordinator& engine) {
            // The assignment replaces the outbox of the whole engine, so nothing is carried over
            // from the case before.
            SyncCoordinatorTestPeer::outbox(engine) = {{"s", c.list}};
            engine.retry("s", "L");
            const auto& after = SyncCoordinatorTestPeer::outbox(engine).at("s");
            if (!c.changes) {
                EXPECT_EQ(after, c.list) << c.name;
                return;
            }
            ASSERT_EQ(sendLocalIds(after), sendLocalIds(c.list)) << c.name << ": the order stays";
            EXPECT_EQ(after[0], c.list[0]);
            EXPECT_EQ(after[2].deliveryState, OutboxDeliveryState::sending) << "not a failed member";
            for (int i : {1, 3}) {
                EXPECT_EQ(after[i].deliveryState, OutboxDeliveryState::queued);
                // Starting again from zero matters because a message that keeps a high count would
                // be failed again when the outbox is restored.
                EXPECT_EQ(after[i].attempt, 0);
                EXPECT_FALSE(after[i].permanentFailure);
                EXPECT_FALSE(after[i].resentCandidate);
                // Retry sends the same sealed content with the same creation time; the document is
                // not built anew.
                EXPECT_EQ(after[i].encryptedContent, c.list[i].encryptedContent);
                EXPECT_EQ(after[i].createdAt, c.list[i].createdAt);
            }
        });
    }
    onEngine([&](SyncCoordinator& engine) {
        SyncCoordinatorTestPeer::outbox(engine) = {{"s", {failedText}}};
        SyncCoordinatorTestPeer::goneOnServerSessionIDs(engine).insert("s");
        engine.retry("s", "L");
        EXPECT_EQ(SyncCoordinatorTestPeer::outbox(engine).at("s")[0].deliveryState,
                  OutboxDeliveryState::failed)
            << "gone on the server";
        // With the mark removed, only the failing write can stop the second retry. The record must
        // then still be failed in memory, as it is on disk.
        SyncCoordinatorTestPeer::goneOnServerSessionIDs(engine).clear();
        harness.failing->failOutboxSaves = true;
        engine.retry("s", "L");
        EXPECT_EQ(SyncCoordinatorTestPeer::outbox(engine).at("s")[0].deliveryState,
                  OutboxDeliveryState::failed)
            << "the write failed";
        harness.failing->failOutboxSaves = false;
    });
}

// Cancel is for sends still waiting, discard for failed ones, and discardRetainedSend for those
// whose text also carries a review mark. Each removes the whole group or nothing, and its result
// tells which.
TEST_F(SyncEngineSendTest, CancelAndDiscardRemoveWholeGroupsInTheStateTheyExpect) {
    // Membership is tried in three ways: by parent and id, by id alone, and with the index written
    // as 01. The last is not a form the engine produces, so it must not count as part of L.
    const std::vector<PersistedOutboxMessage> queuedGroup = {
        sendRecord("L-attachment-0", OutboxDeliveryState::queued, true, "L"),
        sendRecord("L-attachment-1", std::nullopt, true), sendRecord("L-attachment-01", std::nullopt, true),
        sendRecord("L", std::nullopt)};
    auto failedGroup = queuedGroup;
    for (auto& record : failedGroup)
        record.deliveryState = OutboxDeliveryState::failed;
    auto sendingGroup = queuedGroup;
    // One member on its way is enough to refuse the cancel, because the group could otherwise
    // reach the other side in part.
    sendingGroup[0].deliveryState = OutboxDeliveryState::sending;
    auto reviewedGroup = failedGroup;
    // Position 3 is the text L, the anchor of the group.
    reviewedGroup[3].review = Review::cannotSend;
    enum class Action { cancel, discard, discardRetained };
    struct Case {
        const char* name;
        std::vector<PersistedOutboxMessage> list;
        Action action;
        bool removed;
    };
    const std::vector<Case> cases = {
        {"cancel a queued send (absent states count as queued)", queuedGroup, Action::cancel, true},
        {"cancel a failed send", failedGroup, Action::cancel, false},
        {"discard a queued send", queuedGroup, Action::discard, false},
        {"discard a failed send", failedGroup, Action::discard, true},
        {"cancel while a member is sending", sendingGroup, Action::cancel, false},
        {"discard a retained send without a review", failedGroup, Action::discardRetained, false},
        {"discard a retained send", reviewedGroup, Action::discardRetained, true},
    };
    for (const auto& c : cases) {
        onEngine([&](SyncCoordinator& engine) {
            // Session "t" holds a record with the same local id, which shows that removal goes by
            // session and id together.
            SyncCoordinatorTestPeer::outbox(engine) = {{"s", c.list}, {"t", {sendRecord("L", std::nullopt)}}};
            // Of these rows only the first may go. The second has the same local id but the number
            // 40, and the third belongs to send K, so two rows remain and number 40 moves to the
            // front.
            SyncCoordinatorTestPeer::openTimelines(engine)["s"] = {
                sendPendingRow("L"), sendPendingRow("L", 40), sendPendingRow("K")};
            bool result = false;
            switch (c.action) {
            case Action::cancel:
                result = engine.cancel("s", "L");
                break;
            case Action::discard:
                result = engine.discard("s", "L");
                break;
            case Action::discardRetained:
                result = engine.discardRetainedSend("s", "L");
                break;
            }
            EXPECT_EQ(result, c.removed) << c.name;
            if (!c.removed) {
                EXPECT_EQ(SyncCoordinatorTestPeer::outbox(engine).at("s"), c.list) << c.name;
                EXPECT_EQ(SyncCoordinatorTestPeer::openTimelines(engine)["s"].size(), 3u) << c.name;
                return;
            }
            EXPECT_EQ(sendLocalIds(SyncCoordinatorTestPeer::outbox(engine).at("s")),
                      std::vector<std::string>{"L-attachment-01"})
                << c.name << ": a leading zero is no member of send L";
            ASSERT_EQ(SyncCoordinatorTestPeer::openTimelines(engine)["s"].size(), 2u)
                << c.name << ": the numbered row stays";
            EXPECT_EQ(SyncCoordinatorTestPeer::openTimelines(engine)["s"][0].seq, 40);
            EXPECT_EQ(SyncCoordinatorTestPeer::outbox(engine).at("t").size(), 1u)
                << "another session is untouched";
        });
    }
    onEngine([&](SyncCoordinator& engine) {
        SyncCoordinatorTestPeer::outbox(engine) = {{"s", {sendRecord("L", OutboxDeliveryState::queued)}}};
        harness.failing->failOutboxSaves = true;
        // A failed write makes cancel return false and keeps the record, so the same call can
        // simply be repeated, as happens below once saving works.
        EXPECT_FALSE(engine.cancel("s", "L")) << "the write failed";
        EXPECT_EQ(SyncCoordinatorTestPeer::outbox(engine).at("s").size(), 1u);
        harness.failing->failOutboxSaves = false;
        EXPECT_TRUE(engine.cancel("s", "L"));
        // When no record is left the session's entry goes too, not just its content. In the cases
        // above the entry stayed because L-attachment-01 was still in it.
        EXPECT_FALSE(SyncCoordinatorTestPeer::outbox(engine).contains("s"))
            << "the session's last records went";
    });
}

} // namespace
} // namespace zentrova::kit::sync_engine_testing
