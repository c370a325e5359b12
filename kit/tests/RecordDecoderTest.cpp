/*
 * Checks both array readers of RecordDecoder with BotMetadata as the element type: one takes a
 * JSON document and the key of its array, the other a list of separate JSON texts. A bad element
 * goes to a callback that notes its position, while the ids of the elements that survive are
 * compared in order. A document that does not hold the array at all must throw JsonError instead.
 */
#include "kit/Models/RecordDecoder.hpp"

#include "kit/Models/BotMetadata.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;
using zentrova::platform::JsonError;

namespace {

struct Failures {
    std::vector<std::size_t> positions;
    RecordDecoder::FailureCallback callback() {
        // The lambda keeps a pointer to this object, so a Failures must outlive the decode call
        // and stay where it is.
        return [this](std::size_t position, const std::exception&) { positions.push_back(position); };
    }
};

std::vector<std::string> recordIds(const std::vector<BotMetadata>& bots) {
    std::vector<std::string> out;
    for (const auto& b : bots)
        out.push_back(b.id);
    return out;
}

} // namespace

TEST(RecordDecoderTest, BadElementsAreReportedAndDropped) {
    Failures failures;
    auto bots = RecordDecoder::decodeSkippingInvalid<BotMetadata>(
        R"({"bots":[{"id":"a","name":"A"},{"id":"b"},{"id":"c","name":"C"},7,null,"x",[]],"other":1})",
        "bots", failures.callback());
    EXPECT_EQ(recordIds(bots), (std::vector<std::string>{"a", "c"}));
    // Positions count the input elements, not the survivors: "c" is the second bot kept but sits
    // at 2, so the next failure is 3.
    EXPECT_EQ(failures.positions, (std::vector<std::size_t>{1, 3, 4, 5, 6}));

    // Without a callback the same elements are dropped silently.
    EXPECT_EQ(recordIds(RecordDecoder::decodeSkippingInvalid<BotMetadata>(
                  R"({"bots":[{"id":"b"},{"id":"a","name":"A"}]})", "bots")),
              (std::vector<std::string>{"a"}));
    EXPECT_TRUE(RecordDecoder::decodeSkippingInvalid<BotMetadata>(R"({"bots":[]})", "bots").empty());

    Failures bufferFailures;
    auto fromBuffers = RecordDecoder::decodeArray<BotMetadata>(
        {R"({"id":"a","name":"A"})", "not json", R"({"id":"c","name":"C"})"}, bufferFailures.callback());
    EXPECT_EQ(recordIds(fromBuffers), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(bufferFailures.positions, (std::vector<std::size_t>{1}));
}

TEST(RecordDecoderTest, TheDocumentItselfMustHoldTheArray) {
    struct Case {
        const char* body;
        JsonError::Code code;
        const char* description;
    } cases[] = {
        {"{}", JsonError::Code::missingKey, "Missing bots"},
        {R"([{"id":"a","name":"A"}])", JsonError::Code::missingKey, "Missing bots"},
        {R"({"bots":{"id":"a"}})", JsonError::Code::wrongType, "bots is not an array"},
        {R"({"bots":null})", JsonError::Code::wrongType, "bots is not an array"},
        {R"({"bots":[)", JsonError::Code::malformed, ""},
        {"42", JsonError::Code::malformed, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        try {
            RecordDecoder::decodeSkippingInvalid<BotMetadata>(c.body, "bots");
            ADD_FAILURE() << "decoded";
        } catch (const JsonError& e) {
            EXPECT_EQ(e.code, c.code);
            // An empty description is found at position 0 of whatever text there is, so the
            // malformed rows check the code alone.
            EXPECT_NE(std::string(e.what()).find(c.description), std::string::npos) << e.what();
        }
    }
}
