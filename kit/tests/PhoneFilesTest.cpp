/*
 * Checks the receipts a computer sends back for files from a phone, and the rules for a file
 * before and after sending. Receipt text is decoded, turned into tokens and item ids, and matched
 * to the waiting files to give outcomes. Capability and policy decide whether a picked file may be
 * attached, and the image helpers decide whether it must become a JPEG. The phase reducer then
 * takes an attachment from preparing to its received or rejected end. The tests are independent of
 * one another.
 */
#include "kit/Files/PhoneAttachmentPhase.hpp"
#include "kit/Files/PhoneAttachmentPolicy.hpp"
#include "kit/Files/PhoneFileCapability.hpp"
#include "kit/Files/PhoneFileReceipt.hpp"
#include "kit/Files/PhoneFileReceiptMatcher.hpp"
#include "kit/Localization/KitResources.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;
using zentrova::platform::Bytes;
using R = PhoneFileFailureReason::Value;

TEST(PhoneFileReceiptTest, DecodingFollowsTheDocumentsRules) {
    // A row with no receipt expects decode to give nothing at all. The send id is compared only
    // where a receipt is expected, so a bad id can be told apart from a bad receipt.
    struct Row {
        const char* what;
        std::string text;
        std::optional<PhoneFileReceipt> receipt;
        std::optional<std::string> sendId;
    };
    const auto received = [](std::int64_t n, const char* folder) {
        return PhoneFileReceipt::received(n, folder);
    };
    // A fault in the receipt itself, such as count 0 or a dir that is empty once its slashes are
    // gone, rejects the whole text. A fault in the send id drops the id alone: "a b" still yields
    // received(1, "d"). An unrecognised reason is kept as unknown, but a missing one rejects the
    // receipt.
    const Row rows[] = {
        {"padded",
         "\n{\"zentrovaReceipt\":1,\"kind\":\"received\",\"count\":2,\"dir\":\"inbox\"}   ",
         received(2, "inbox"),
         {}},
        {"marker 2", R"({"zentrovaReceipt":2,"kind":"received","count":2,"dir":"inbox"})", {}, {}},
        {"no marker", R"({"kind":"received","count":2,"dir":"inbox"})", {}, {}},
        {"count 0", R"({"zentrovaReceipt":1,"kind":"received","count":0,"dir":"inbox"})", {}, {}},
        {"dir of slashes", R"({"zentrovaReceipt":1,"kind":"received","count":1,"dir":"/"})", {}, {}},
        {"trailing slashes",
         R"({"zentrovaReceipt":1,"kind":"received","count":1,"dir":"inbox//"})",
         received(1, "inbox"),
         {}},
        {"send id", R"({"zentrovaReceipt":1,"kind":"received","count":1,"dir":"d","sendId":"ab_12.x-Y"})",
         received(1, "d"), "ab_12.x-Y"},
        {"send id with a blank",
         R"({"zentrovaReceipt":1,"kind":"received","count":1,"dir":"d","sendId":"a b"})",
         received(1, "d"),
         {}},
        {"empty send id",
         R"({"zentrovaReceipt":1,"kind":"received","count":1,"dir":"d","sendId":""})",
         received(1, "d"),
         {}},
        {"non-ASCII send id",
         "{\"zentrovaReceipt\":1,\"kind\":\"received\",\"count\":1,\"dir\":\"d\",\"sendId\":\"caf\u00e9\"}",
         received(1, "d"),
         {}},
        {"unknown reason",
         R"({"zentrovaReceipt":1,"kind":"failed","name":"a.png","reason":"disk-full"})",
         PhoneFileReceipt::failed("a.png", {R::unknown}),
         {}},
        {"no reason", R"({"zentrovaReceipt":1,"kind":"failed","name":"a.png"})", {}, {}},
        {"other kind", R"({"zentrovaReceipt":1,"kind":"lost"})", {}, {}},
        {"not an object", "[1]", {}, {}},
        {"prose", "hello", {}, {}},
        {"too long",
         "{\"zentrovaReceipt\":1,\"kind\":\"received\",\"count\":1,\"dir\":\"" + std::string(4100, 'd') +
             "\"}",
         {},
         {}},
    };
    for (const auto& row : rows) {
        const auto decoded = PhoneFileReceipt::decode(row.text);
        EXPECT_EQ(decoded.has_value(), row.receipt.has_value()) << row.what;
        if (decoded && row.receipt) {
            EXPECT_EQ(decoded->receipt, *row.receipt) << row.what;
            EXPECT_EQ(decoded->sendId, row.sendId) << row.what;
        }
    }
    EXPECT_EQ(PhoneFileReceipt::split("  hello \n"),
              std::make_pair(std::string("hello"), std::optional<std::string>()));
    const auto [body, sendId] = PhoneFileReceipt::split(
        R"({"zentrovaReceipt":1,"kind":"received","count":2,"dir":"inbox","sendId":"s9"})");
    EXPECT_EQ(body, KitResources::trv({"已收到 %lld 个附件，保存在电脑的 %@/", {2, "inbox"}}));
    EXPECT_EQ(sendId, "s9");
    EXPECT_EQ(PhoneFileReceipt::failed("a.png", {R::decryptFailed}).displayText(),
              KitResources::trv({"附件「%@」没有送达电脑：%@", {"a.png", KitResources::tr("解密失败")}}));
}

TEST(PhoneFileReceiptTest, TokensAndItemIdsRoundTrip) {
    const auto failed = PhoneFileReceipt::failed("a|b#c.txt", {R::sizeMismatch});
    // The bar divides the fields of a token and # the parts of an item id, so both are escaped in
    // the name, as %7C and %23. Splitting the token or the id later then cannot cut the name.
    EXPECT_EQ(failed.token(), "failed|size-mismatch|a%7Cb%23c.txt");
    EXPECT_EQ(PhoneFileReceipt::fromToken(failed.token()), failed);
    const auto id = PhoneFileReceipt::itemID("m1", "s9", failed);
    EXPECT_EQ(id, "m1#send=s9#rc=failed|size-mismatch|a%7Cb%23c.txt");
    EXPECT_EQ(PhoneFileReceipt::sendId(id), "s9");
    EXPECT_EQ(PhoneFileReceipt::receipt(id), failed);
    // Without a send id or a receipt the message id stays bare, and an empty send part reads back
    // as no id.
    EXPECT_EQ(PhoneFileReceipt::itemID("m1", std::nullopt, std::nullopt), "m1");
    EXPECT_EQ(PhoneFileReceipt::sendId("m1#send="), std::nullopt);

    const auto received = PhoneFileReceipt::received(3, "收件箱/子目录");
    EXPECT_EQ(PhoneFileReceipt::fromToken(received.token()), received);
    struct Token {
        const char* token;
        std::optional<PhoneFileReceipt> receipt;
    };
    // Counts must be numbers above zero, and an explicit plus sign is accepted. The text after the
    // second bar is the name, so an unescaped bar in it survives: failed|empty|a|b names a|b. A
    // broken escape such as %zz rejects the token, while an unknown reason does not.
    const Token tokens[] = {
        {"received|+2|inbox", PhoneFileReceipt::received(2, "inbox")},
        {"received|0|inbox", std::nullopt},
        {"received|-1|inbox", std::nullopt},
        {"received|x|inbox", std::nullopt},
        {"received|2|", std::nullopt},
        {"received|2", std::nullopt},
        {"failed|whatever|a.png", PhoneFileReceipt::failed("a.png", {R::unknown})},
        {"failed|empty|%zz", std::nullopt},
        {"failed|empty|a|b", PhoneFileReceipt::failed("a|b", {R::empty})},
        {"other|1|x", std::nullopt},
    };
    for (const auto& t : tokens)
        EXPECT_EQ(PhoneFileReceipt::fromToken(t.token), t.receipt) << t.token;
    for (auto value : PhoneFileFailureReason::allCases)
        EXPECT_EQ(PhoneFileFailureReason::fromRawValue(PhoneFileFailureReason{value}.rawValue()).value,
                  value);
}

TEST(PhoneFileReceiptTest, MatchingFailuresByNameThenArrivalsInOrder) {
    EXPECT_EQ(PhoneFileReceiptMatcher::cliSafeName("photo 1.JPG"), "photo_1.jpg");
    EXPECT_EQ(PhoneFileReceiptMatcher::cliSafeName("dir/--报告 ².PDF"),
              "报告.pdf"); // "²" is no decimal digit
    EXPECT_EQ(PhoneFileReceiptMatcher::cliSafeName("___"), "file");

    using Waiting = std::vector<std::pair<int, std::string>>;
    // The receipt carries the cleaned name while the waiting entry has the original, so matching
    // has to clean the latter: photo 1.JPG becomes photo_1.jpg and item 2 is rejected.
    const auto failedPhoto = PhoneFileReceipt::failed("photo_1.jpg", {R::decryptFailed});
    auto outcomes =
        PhoneFileReceiptMatcher::outcomes<int>({failedPhoto}, Waiting{{1, "a.png"}, {2, "photo 1.JPG"}});
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes.at(2), PhoneFileOutcome::rejected(PhoneFileFailureReason{R::decryptFailed}.text()));

    // A failure whose name fits nothing is still given to the file when just one is waiting. With
    // two waiting it would be a guess, so neither gets an outcome.
    const auto stray = PhoneFileReceipt::failed("nothing.txt", {R::tooBig});
    EXPECT_EQ(PhoneFileReceiptMatcher::outcomes<int>({stray}, Waiting{{7, "a.png"}}).size(), 1u);
    EXPECT_TRUE(PhoneFileReceiptMatcher::outcomes<int>({stray}, Waiting{{7, "a.png"}, {8, "b.png"}}).empty());

    // An arrival receipt carries a count and no names, so it takes the first waiting files in
    // order: a count of 2 settles 1 and 2 and leaves 3 without an outcome.
    outcomes = PhoneFileReceiptMatcher::outcomes<int>({PhoneFileReceipt::received(2, "inbox")},
                                                      Waiting{{1, "a"}, {2, "b"}, {3, "c"}});
    EXPECT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes.at(1), PhoneFileOutcome::received("inbox"));
    EXPECT_EQ(outcomes.at(2), PhoneFileOutcome::received("inbox"));
    // The failure is matched first, whatever the receipts' order.
    outcomes = PhoneFileReceiptMatcher::outcomes<int>({PhoneFileReceipt::received(2, "in"), failedPhoto},
                                                      Waiting{{1, "photo 1.JPG"}, {2, "b"}});
    // The rejected photo is no longer open to the arrivals, so the count of 2 finds just item 2
    // and the surplus is ignored.
    EXPECT_EQ(outcomes.at(1).kind, PhoneFileOutcome::Kind::rejected);
    EXPECT_EQ(outcomes.at(2), PhoneFileOutcome::received("in"));
}

TEST(PhoneAttachmentPolicyTest, CapabilityAndPickedFileChecks) {
    using C = PhoneFileCapability;
    EXPECT_EQ(C::resolve("claude", std::nullopt), C::unavailable(C::undeclaredReason()));
    EXPECT_EQ(C::resolve("claude", PhoneFilesDeclaration{true, false, 10}),
              C::unavailable(C::noInboxReason()));
    // The same declaration gives different limits depending on the name: Hermes-ZENT gets the
    // tighter set, and a missing name gets the full one.
    EXPECT_EQ(C::resolve("Hermes-ZENT", PhoneFilesDeclaration{false, true, 10}), C::zentFiles());
    EXPECT_EQ(C::resolve(std::nullopt, PhoneFilesDeclaration{false, true, 10}), C::full());
    // 8388608 is 8 * 1024 * 1024, which is the 8 that the size rejection below reports.
    EXPECT_EQ(C::zentFiles().maxImageBytes(), 8388608);
    EXPECT_EQ(C::zentFiles().maxImageCount(), 4);
    EXPECT_EQ(C::unavailable("x").maxFileBytes(), 0);
    EXPECT_EQ(C::unavailable("x").restrictionReason(), "x");
    EXPECT_FALSE(C::unavailable("x").allowsAttachments());

    using K = PhoneAttachmentRejection::Kind;
    // Here count is the number of files already attached and images how many of those are images;
    // the file under test is included in neither.
    struct Row {
        const char* name;
        std::int64_t size;
        int count;
        C capability;
        int images;
        std::optional<PhoneAttachmentRejection> expected;
    };
    // These are decimal megabytes: 9 * mb is 9,000,000, still above the 8,388,608 bytes allowed
    // for an image.
    const std::int64_t mb = 1'000'000;
    // With 9 attached a tenth still fits, with 10 attached another does not. The image limits bind
    // images alone: after four images a.pdf of 9,000,000 bytes passes, where a.heic of that size
    // is refused and a fifth image is too many.
    const Row rows[] = {
        {"a.pdf", 10, 0, C::unavailable("no"), 0, PhoneAttachmentRejection::unavailable("no")},
        {"a.pdf", 10, 9, C::full(), 0, std::nullopt},
        {"a.pdf", 10, 10, C::full(), 0, PhoneAttachmentRejection::of(K::tooMany)},
        {"a.png", 10, 4, C::zentFiles(), 4, PhoneAttachmentRejection::of(K::tooManyImages)},
        {"a.heic", 9 * mb, 0, C::zentFiles(), 0, PhoneAttachmentRejection::tooBig(8)},
        {"a.pdf", 9 * mb, 0, C::zentFiles(), 4, std::nullopt},
        {"a.png", 30 * mb, 0, C::full(), 0, PhoneAttachmentRejection::tooBig(25)},
        {"a.exe", 10, 0, C::full(), 0, PhoneAttachmentRejection::of(K::unsupportedType)},
        {"a.txt", 0, 0, C::full(), 0, PhoneAttachmentRejection::of(K::empty)},
    };
    for (const auto& row : rows)
        EXPECT_EQ(PhoneAttachmentPolicy::check(row.name, row.size, row.count, row.capability, row.images),
                  row.expected)
            << row.name << " " << row.size;
    EXPECT_EQ(PhoneAttachmentRejection::tooBig(25).message(),
              KitResources::trv({"文件不能超过 %lld MB", {25}}));
    EXPECT_EQ(
        KitResources::tr(zentrova::domain::ZVLanguage::zhHans, "文件不能超过 %lld MB", {std::int64_t{25}}),
        "文件不能超过 25 MB");
}

TEST(PhoneAttachmentPolicyTest, ImageHelpers) {
    EXPECT_EQ(PhoneAttachmentPolicy::jpegName("IMG_1.HEIC"), "IMG_1.jpg");
    // A name whose only dot leads has no extension, so it is no HEIC name.
    EXPECT_EQ(PhoneAttachmentPolicy::jpegName("x/.heic"), "x/.heic");
    EXPECT_EQ(PhoneAttachmentPolicy::jpegName("x/a.heif"), "x/a.jpg");
    EXPECT_EQ(PhoneAttachmentPolicy::jpegName("a.png"), "a.png");
    const Bytes jpeg{0xFF, 0xD8, 0xFF, 0xE0};
    const Bytes gif{'G', 'I', 'F', '8', '9', 'a'};
    const Bytes bmp{'B', 'M', 0, 0};
    const Bytes heic{0, 0, 0, 0x18, 'f', 't', 'y', 'p', 'h', 'e', 'i', 'c'};
    struct Row {
        const char* name;
        Bytes data;
        bool converts;
    };
    // Name and bytes both count. HEIC bytes convert even under x.pdf, and the name x.heic converts
    // even over JPEG bytes. A PNG name over GIF bytes converts, while BMP bytes under a gif, pdf
    // or webp name are left as they are.
    const Row rows[] = {
        {"x.png", jpeg, false}, {"x.gif", bmp, false}, {"x.png", gif, true},
        {"x.bmp", bmp, true},   {"x.jpg", heic, true}, {"x.heic", jpeg, true},
        {"x.pdf", heic, true},  {"x.pdf", bmp, false}, {"x.webp", bmp, false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(PhoneAttachmentPolicy::needsJPEGConversion(row.name, row.data), row.converts) << row.name;
    EXPECT_TRUE(PhoneAttachmentPolicy::looksLikeHEIC(heic));
    // The brand takes bytes 8 to 11, so eleven bytes are one too few to recognise it.
    EXPECT_FALSE(PhoneAttachmentPolicy::looksLikeHEIC(Bytes(heic.begin(), heic.end() - 1)));
    EXPECT_TRUE(PhoneAttachmentPolicy::isImageName("a.TIFF"));
    EXPECT_FALSE(PhoneAttachmentPolicy::isImageName("a.svg"));
}

TEST(PhoneAttachmentPhaseTest, TheReducerAndWhatEachPhaseShows) {
    using P = PhoneAttachmentPhase;
    using EK = PhoneAttachmentEvent::Kind;
    using PK = P::Kind;
    const auto E = [](EK k) { return PhoneAttachmentEvent::simple(k); };
    const auto remove = PhoneAttachmentTransition::remove();
    // A phase that ignores an event is expected as a move to itself, so staying put and being
    // removed remain distinct results.
    const auto to = [](P p) { return PhoneAttachmentTransition::to(std::move(p)); };
    const auto failed = P::failed("r", true);
    const auto stuck = P::failed("r", false);
    struct Row {
        const char* what;
        P from;
        PhoneAttachmentEvent event;
        PhoneAttachmentTransition expected;
    };
    // Events may come late or out of order. Progress moves a file on even before prepared was
    // reported, but cannot pull a ready one back to uploading. After the timeout an unconfirmed
    // file still accepts a receipt, and a sent one can no longer be cancelled.
    const Row rows[] = {
        {"prepare", P::of(PK::preparing), E(EK::prepared), to(P::uploading(0, 0))},
        {"progress", P::of(PK::preparing), PhoneAttachmentEvent::progress(1, 2), to(P::uploading(1, 2))},
        {"upload fails", P::uploading(1, 2), PhoneAttachmentEvent::failed("r", true), to(failed)},
        {"uploaded", P::uploading(1, 2), E(EK::uploaded), to(P::of(PK::ready))},
        {"cancel upload", P::uploading(1, 2), E(EK::cancel), remove},
        {"retry", failed, E(EK::retry), to(P::of(PK::preparing))},
        {"no retry", stuck, E(EK::retry), to(stuck)},
        {"late progress", P::of(PK::ready), PhoneAttachmentEvent::progress(1, 2), to(P::of(PK::ready))},
        {"sent", P::of(PK::ready), E(EK::messageSent), to(P::of(PK::sent))},
        {"no cancel once sent", P::of(PK::sent), E(EK::cancel), to(P::of(PK::sent))},
        {"timeout", P::of(PK::sent), E(EK::receiptTimeout), to(P::of(PK::unconfirmed))},
        {"late receipt", P::of(PK::unconfirmed),
         PhoneAttachmentEvent::of(PhoneFileOutcome::received("inbox")), to(P::received("inbox"))},
        {"rejection", P::of(PK::sent), PhoneAttachmentEvent::of(PhoneFileOutcome::rejected("no")),
         to(P::rejected("no"))},
        {"dismiss", P::received("x"), E(EK::dismiss), remove},
        {"received stays", P::received("x"), E(EK::cancel), to(P::received("x"))},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.from.reduce(row.event), row.expected) << row.what;

    // With a total of 0 there is no fraction, which avoids a division by zero; 15 of 10 is capped
    // at 1.0.
    EXPECT_EQ(P::uploading(5, 0).fraction(), std::nullopt);
    EXPECT_EQ(P::uploading(15, 10).fraction(), 1.0);
    EXPECT_EQ(P::uploading(1, 3).statusText(), KitResources::trv({"上传中 %lld%%", {33}}));
    EXPECT_EQ(KitResources::tr(zentrova::domain::ZVLanguage::zhHans, "上传中 %lld%%", {std::int64_t{33}}),
              "上传中 33%");
    EXPECT_EQ(P::uploading(0, 0).statusText(), KitResources::tr("上传中…"));
    EXPECT_EQ(P::rejected("x").statusText(), KitResources::trv({"电脑没收到：%@", {"x"}}));
    EXPECT_EQ(P::of(PK::unconfirmed).symbolName(), "questionmark.circle");

    struct Flags {
        P phase;
        bool inFlight, blocks, beforeSend, awaiting, retry, dismiss;
    };
    // Failed files block sending while they remain, and without a retry dismissal is the way out.
    // Ready is before sending yet blocks nothing. Unconfirmed still waits for its receipt but may
    // be dismissed, unlike sent.
    const Flags flags[] = {
        {P::of(PK::preparing), true, true, true, false, false, false},
        {P::uploading(1, 2), true, true, true, false, false, false},
        {failed, false, true, true, false, true, true},
        {stuck, false, true, true, false, false, true},
        {P::of(PK::ready), false, false, true, false, false, true},
        {P::of(PK::sent), false, false, false, true, false, false},
        {P::of(PK::unconfirmed), false, false, false, true, false, true},
        {P::received(std::nullopt), false, false, false, false, false, true},
    };
    for (const auto& f : flags) {
        EXPECT_EQ(f.phase.isInFlight(), f.inFlight);
        // Cancelling has no column of its own because it must hold exactly while work is in
        // flight.
        EXPECT_EQ(f.phase.canCancel(), f.inFlight);
        EXPECT_EQ(f.phase.blocksSend(), f.blocks);
        EXPECT_EQ(f.phase.isBeforeSend(), f.beforeSend);
        EXPECT_EQ(f.phase.isAwaitingReceipt(), f.awaiting);
        EXPECT_EQ(f.phase.canRetry(), f.retry);
        EXPECT_EQ(f.phase.canDismiss(), f.dismiss);
    }
}
