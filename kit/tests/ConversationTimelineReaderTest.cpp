// Merging the local transcripts of a conversation's members into one reading order.

#include "kit/Sync/ConversationTimelineReader.hpp"

#include <gtest/gtest.h>

namespace zentrova::kit {
namespace {

using Row = ConversationTimelineReader::LocalRow;
using Position = ConversationTimelineReader::Position;

Row rowAt(std::int64_t ms) {
    return {Row::Role::user, "t", ms, false};
}

TEST(ConversationTimelineReaderTest, InterleavesMembersByTimeKeepingEachMembersOrder) {
    domain::ConversationChain chain("b", {"a", "b"});
    std::map<std::string, std::vector<Row>> members{
        {"a", {rowAt(10), rowAt(30), rowAt(20)}}, {"b", {rowAt(10), rowAt(25)}}, {"stranger", {rowAt(1)}}};
    auto merged = ConversationTimelineReader::mergeLocal(chain, members);
    EXPECT_EQ(merged, (std::vector<Position>{{"a", 0}, {"b", 0}, {"b", 1}, {"a", 1}, {"a", 2}}))
        << "equal times go to the earlier member; a member's own rows never reorder; strangers stay out";
    EXPECT_TRUE(ConversationTimelineReader::mergeLocal(chain, {}).empty());
}

} // namespace
} // namespace zentrova::kit
