// The tunnel's wire records: strict decoding of shares, listeners, share lists and grants, the share's
// derived traffic values (sums that stop at the 64-bit ends), header lookup, and the error's meanings.

#include "kit/LocalPreview/LocalHeader.hpp"
#include "kit/LocalPreview/LocalListener.hpp"
#include "kit/LocalPreview/LocalShareGrant.hpp"
#include "kit/LocalPreview/LocalTunnelError.hpp"
#include "kit/Localization/KitResources.hpp"
#include "platform/Json.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace zentrova::kit {
namespace {

using platform::Json;

// The valid baseline that the share tests start from. Each test parses a fresh copy and changes
// single keys in it, so a decode that fails can only be down to that change. The numbers are
// picked to be followed by hand: 40 and 60 bytes make 100 used, which is half of the 200 allowed.
Json tunnelShareJson() {
    return Json::parse(R"({"shareId":"sh-1","port":5173,"host":"127.0.0.1","title":"web","sessionId":"s-1",
        "createdAt":100,"expiresAt":1500,"maxBytes":200,"requests":3,"bytesFromPhone":40,"bytesToPhone":60})");
}

TEST(LocalTunnelModelsTest, AShareDecodesStrictlyAndEncodesBack) {
    auto share = LocalShare::decode(tunnelShareJson());
    EXPECT_EQ(share.id(), "sh-1");
    EXPECT_EQ(share.sessionId, "s-1");
    EXPECT_EQ(share.bytesUsed(), 100);
    EXPECT_DOUBLE_EQ(share.usedFraction(), 0.5);
    // The record holds milliseconds while the date counts seconds with a fraction, so an expiresAt
    // of 1500 has to come out as 1.5.
    EXPECT_DOUBLE_EQ(share.expiryDate().time_since_epoch().count(), 1.5);
    EXPECT_EQ(LocalShare::decode(share.encode()), share);

    // An absent sessionId and a null one decode to the same empty optional. Encoding then leaves
    // the key out instead of writing null, so a document that came in with a null does not come
    // back letter for letter.
    for (bool asNull : {false, true}) {
        auto json = tunnelShareJson();
        if (asNull)
            json["sessionId"] = nullptr;
        else
            json.erase("sessionId");
        auto without = LocalShare::decode(json);
        EXPECT_FALSE(without.sessionId);
        EXPECT_FALSE(without.encode().contains("sessionId"));
    }

    // Each row spoils one key of the baseline: a required key is removed, a port has a fraction or
    // is quoted, a title is a number, or a limit lies far outside 64 bits. Every one of them must
    // fail the whole share instead of falling back to a default.
    struct Broken {
        const char* key;
        Json value; ///< null removes the key
    } broken[] = {{"requests", nullptr}, {"port", 80.5},       {"port", "80"},
                  {"title", 1},          {"shareId", nullptr}, {"maxBytes", 1.0e30}};
    for (const auto& b : broken) {
        auto json = tunnelShareJson();
        if (b.value.is_null())
            json.erase(b.key);
        else
            json[b.key] = b.value;
        EXPECT_THROW(LocalShare::decode(json), platform::JsonError) << b.key << " " << b.value.dump();
    }
    // Strictness is about the value, not the way the number is written: 80.0 has no fraction and
    // reads as port 80, while the 80.5 above throws.
    auto whole = tunnelShareJson();
    whole["port"] = 80.0;
    EXPECT_EQ(LocalShare::decode(whole).port, 80);
}

TEST(LocalTunnelModelsTest, TrafficSumsStopAtTheEndsAndTheFractionStaysWithinOne) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    // The first three numbers go in and the last two are expected. 100 + 200 of 200 uses 300, and
    // the fraction is cut to 1.0. max + 1 stays at max and min - 1 stays at min, where a plain
    // signed sum would overflow. max + min needs no stop and gives -1. A limit of 0 or -1 yields
    // 0.0 instead of a division, and a negative sum such as -50 + 10 = -40 yields 0.0 too.
    struct Case {
        std::int64_t fromPhone, toPhone, maxBytes, used;
        double fraction;
    } cases[] = {
        {100, 200, 200, 300, 1.0}, {50, 50, 200, 100, 0.5},  {10, 10, 0, 20, 0.0},
        {10, 10, -1, 20, 0.0},     {max, 1, 100, max, 1.0},  {max - 1, max, max, max, 1.0},
        {min, -1, 100, min, 0.0},  {-50, 10, 100, -40, 0.0}, {max, min, 10, -1, 0.0},
    };
    // The counters are overwritten after decoding, which works because both derived values are
    // computed from the current fields at the time of the call.
    for (const auto& c : cases) {
        auto share = LocalShare::decode(tunnelShareJson());
        share.bytesFromPhone = c.fromPhone;
        share.bytesToPhone = c.toPhone;
        share.maxBytes = c.maxBytes;
        EXPECT_EQ(share.bytesUsed(), c.used) << c.fromPhone << "+" << c.toPhone;
        EXPECT_DOUBLE_EQ(share.usedFraction(), c.fraction) << c.fromPhone << "+" << c.toPhone;
    }
}

TEST(LocalTunnelModelsTest, ListenersSnapshotsAndGrantsDecode) {
    auto listener = LocalListener::decode(Json::parse(
        R"({"pid":4242,"command":"node","port":5173,"address":"127.0.0.1","exposedToLan":false})"));
    // The id joins the process id and the port, so one process listening on two ports gives two
    // distinct listeners.
    EXPECT_EQ(listener.id(), "4242:5173");
    EXPECT_FALSE(listener.scope);
    EXPECT_EQ(LocalListener::decode(listener.encode()), listener);
    // A JSON number does not pass for a boolean: exposedToLan must be true or false, and 1 throws.
    EXPECT_THROW(LocalListener::decode(Json::parse(
                     R"({"pid":1,"command":"node","port":5173,"address":"::","exposedToLan":1})")),
                 platform::JsonError);

    // A list without shares is a valid state and survives the round trip, so no shares must not be
    // confused with a failed decode.
    auto empty = LocalShareSnapshot::decode(Json::parse(R"({"epoch":"e1","revision":4,"shares":[]})"));
    EXPECT_EQ(empty, (LocalShareSnapshot{"e1", 4, {}}));
    EXPECT_EQ(LocalShareSnapshot::decode(empty.encode()), empty);
    EXPECT_THROW(LocalShareSnapshot::decode(Json::parse(R"({"revision":4,"shares":[]})")),
                 platform::JsonError);
    // One undecodable share fails the whole snapshot. It is not skipped, so a caller never gets a
    // list that is silently shorter than the one sent.
    EXPECT_THROW(LocalShareSnapshot::decode(Json::parse(R"({"epoch":"e","revision":4,"shares":[{}]})")),
                 platform::JsonError);

    // A grant carries the share itself and the state that lists it. The inner list is spelled out
    // with Json::array so that a single share is wrapped in an array instead of leaving that to
    // brace rules.
    Json grant = {{"ok", true},
                  {"share", tunnelShareJson()},
                  {"state", {{"epoch", "e"}, {"revision", 1}, {"shares", Json::array({tunnelShareJson()})}}}};
    auto decoded = LocalShareGrant::decode(grant);
    EXPECT_EQ(decoded.share.shareId, "sh-1");
    ASSERT_EQ(decoded.state.shares.size(), 1u);
    // The same grant decoded a moment ago, so the missing state alone makes it throw.
    grant.erase("state");
    EXPECT_THROW(LocalShareGrant::decode(grant), platform::JsonError);
}

TEST(LocalTunnelModelsTest, AHeaderLookupTakesTheFirstNameInAnyLetterCase) {
    std::vector<LocalHeader> headers{{"Content-Type", "text/html"}, {"content-type", "text/plain"}};
    // Both entries match when case is ignored, and list order decides: text/html is returned, not
    // text/plain. No match and an empty list both give an empty optional.
    EXPECT_EQ(LocalHeader::valueFor(headers, "CONTENT-TYPE"), "text/html");
    EXPECT_EQ(LocalHeader::valueFor(headers, "content-length"), std::nullopt);
    EXPECT_EQ(LocalHeader::valueFor({}, "a"), std::nullopt);
}

TEST(LocalTunnelModelsTest, ErrorsTellWhetherTheShareEndsAndWhatTheUserReads) {
    // The key is the Chinese text itself, which doubles as the lookup key for translations. Codes
    // are compared with their exact case: "Share_Expired" gets the general message and leaves the
    // share open, while "share_expired" ends it. The remote's own text, such as "whatever", does
    // not reach the user.
    struct Case {
        LocalTunnelError error;
        bool endsShare;
        bool upstreamDown;
        std::string key;
    } cases[] = {
        {LocalTunnelError::remote("share_expired", "whatever"), true, false, "预览已到期，请重新开启。"},
        {LocalTunnelError::remote("unknown_share", ""), true, false, "这个预览已经停止分享。"},
        {LocalTunnelError::remote("quota_exceeded", ""), true, false, "这次预览的流量已用完，请重新开启。"},
        {LocalTunnelError::remote("host_not_allowed", ""), true, false, "这个端口不能分享。"},
        {LocalTunnelError::remote("port_not_allowed", ""), true, false, "这个端口不能分享。"},
        {LocalTunnelError::remote("upstream_timeout", ""), false, true, "电脑上的服务响应太慢。"},
        {LocalTunnelError::remote("upstream_unreachable", ""), false, true,
         "电脑上的服务没有响应，请确认它还在运行。"},
        {LocalTunnelError::remote("too_many_streams", ""), false, false, "请求太频繁，请稍后再试。"},
        {LocalTunnelError::remote("request_too_large", ""), false, false, "上传的内容太大。"},
        {LocalTunnelError::remote("response_too_large", ""), false, false, "返回的内容太大。"},
        {LocalTunnelError::remote("Share_Expired", ""), false, false, "预览出错了，请重试。"},
        {LocalTunnelError::remote("", ""), false, false, "预览出错了，请重试。"},
        {LocalTunnelError::transport("socket closed"), false, false,
         "和电脑的连接中断了，请检查网络后重试。"},
        {LocalTunnelError::malformedResponse(), false, false,
         "电脑返回的内容无法识别，请更新电脑上的 Zentrova。"},
        {LocalTunnelError::unsupportedEncoding("br"), false, false, "电脑返回了手机不支持的压缩格式。"},
        {LocalTunnelError::bodyTooLarge(1048576), false, false, "内容太大，已中断。"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.endsShare(), c.endsShare) << c.error.what();
        EXPECT_EQ(c.error.upstreamDown(), c.upstreamDown) << c.error.what();
        // The expected text goes through the same lookup in the current language, so the check
        // does not depend on which language is set.
        EXPECT_EQ(c.error.userMessage(), KitResources::tr(c.key)) << c.error.what();
        EXPECT_EQ(KitResources::tr(domain::ZVLanguage::zhHans, c.key), c.key);
        // A result equal to the key would mean that English has no entry and falls back to the
        // Chinese text, so a new message needs its translation before this passes.
        EXPECT_NE(KitResources::tr(domain::ZVLanguage::en, c.key), c.key) << "no English entry: " << c.key;
    }
    EXPECT_EQ(LocalTunnelError::fallbackKey("rate_limited"), "请求太频繁，请稍后再试。");
    // Equality covers the message as well as the code, so two errors with code "a" but different
    // texts are not equal.
    EXPECT_NE(LocalTunnelError::remote("a", "x"), LocalTunnelError::remote("a", "y"));
    EXPECT_EQ(LocalTunnelError::bodyTooLarge(5), LocalTunnelError::bodyTooLarge(5));
}

} // namespace
} // namespace zentrova::kit
