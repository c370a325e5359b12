/*
 * Tests loading and validating an avatar manifest and picking a clip's file. Most cases start from
 * one fixture on disk, parsed as JSON, altered by a small function and fed back to the code under
 * test. The error's kind tells unreadable content from a broken rule. The file choice is tested on
 * a clip built in memory and needs no fixture.
 */
#include "zent/AvatarManifest.hpp"

#include "domain/Localization/ZVBundle.hpp"
#include "platform/Json.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace zentrova::domain;
using namespace zentrova::zent;
using zentrova::platform::Json;

namespace {

// Relative, so the tests must run from the directory that holds tests/.
const char* const avatarFixtureFolder = "tests/fixtures/avatar/aries";

Json avatarFixtureJson() {
    std::ifstream in(std::string(avatarFixtureFolder) + "/manifest.json");
    std::stringstream text;
    // If the file cannot be opened the text stays empty, which is not valid JSON, so the parse
    // fails.
    text << in.rdbuf();
    return Json::parse(text.str());
}

/// The validation message of the fixture changed by `change`, or "" when it stays valid.
std::string avatarValidationMessage(const std::function<void(Json&)>& change) {
    // Parsed afresh on each call, so one case's change does not reach the next.
    Json manifest = avatarFixtureJson();
    change(manifest);
    try {
        // Going through text runs the real decoder. An unreadable manifest throws the same error
        // type, which the kind check below catches.
        AvatarManifest::decode(manifest.dump()).validate();
    } catch (const AvatarManifestError& e) {
        EXPECT_EQ(e.kind, AvatarManifestError::Kind::invalid);
        return e.detail;
    }
    return "";
}

} // namespace

TEST(AvatarManifestTest, LoadsTheFixtureFolderWithItsLookups) {
    auto manifest = AvatarManifest::load(std::filesystem::path(avatarFixtureFolder));
    EXPECT_EQ(manifest.character, "aries");
    EXPECT_EQ(manifest.stateIDs(), (std::vector<std::string>{"idle", "thinking"}));
    ASSERT_TRUE(manifest.base());
    EXPECT_EQ(manifest.base()->id, "idle");
    EXPECT_EQ(manifest.junctionPNG("thinking"), "thinking.png");
    EXPECT_EQ(manifest.junctionPNG("nowhere"), std::nullopt);
    // Null covers both an unknown state and a known state without that clip: idle, the base, has
    // no enter.
    EXPECT_EQ(manifest.clip(AvatarClipKind::loop, "nowhere"), nullptr);
    EXPECT_EQ(manifest.clip(AvatarClipKind::enter, "idle"), nullptr);
    const auto* loop = manifest.clip(AvatarClipKind::loop, "idle");
    ASSERT_TRUE(loop);
    EXPECT_EQ(loop->stateID, "idle");
    // A size of three numbers keeps the first two.
    bool sawThree = false;
    for (const auto& file : loop->files)
        if (file.name == "idle-512.mp4") {
            sawThree = true;
            EXPECT_EQ(file.width, 512);
            EXPECT_EQ(file.height, 512);
        }
    // Without this the checks in the loop would be skipped unseen if idle-512.mp4 were missing.
    EXPECT_TRUE(sawThree);
    EXPECT_EQ(manifest.hash(), AvatarManifest::load(std::filesystem::path(avatarFixtureFolder)).hash());

    // Through a bundle: "Avatars/<character>/manifest.json".
    zentrova::testing::TempDir dir;
    // Written by dump(), so its layout may differ from the fixture's, yet the loaded manifest must
    // compare equal.
    dir.write("Demo.bundle/Avatars/aries/manifest.json", avatarFixtureJson().dump());
    auto bundle = ZVBundle::open(dir / "Demo.bundle");
    ASSERT_TRUE(bundle);
    EXPECT_EQ(AvatarManifest::load("aries", *bundle), manifest);
    // An unknown character in a bundle gives no value, while a missing folder path throws, as a
    // later test checks.
    EXPECT_EQ(AvatarManifest::directory("leo", *bundle), std::nullopt);
    EXPECT_EQ(AvatarManifest::load("leo", *bundle), std::nullopt);
}

TEST(AvatarManifestTest, ValidationMessagesInRuleOrder) {
    struct Case {
        const char* label;
        std::function<void(Json&)> change;
        std::string message;
    };
    // Each case edits the fixture, where states[0] is idle, the base, and states[1] is thinking;
    // an empty message means it stays valid.
    const Case cases[] = {
        {"valid", [](Json&) {}, ""},
        {"no states", [](Json& m) { m["states"] = Json::array(); }, "no states"},
        {"two bases", [](Json& m) { m["states"][1]["is_base"] = true; }, "expected 1 base state, found 2"},
        {"no base", [](Json& m) { m["states"][0]["is_base"] = false; }, "expected 1 base state, found 0"},
        {"base differs", [](Json& m) { m["base_state"] = "asleep"; },
         "is_base state idle != base_state asleep"},
        {"base without loop", [](Json& m) { m["states"][0].erase("loop"); }, "state idle: no loop clip"},
        {"base with enter and exit",
         [](Json& m) {
             // A base may carry enter and exit clips, though it does not need them.
             m["states"][0]["enter"] = m["states"][1]["enter"];
             m["states"][0]["exit"] = m["states"][1]["exit"];
         },
         ""},
        {"no exit", [](Json& m) { m["states"][1].erase("exit"); },
         "non-base state thinking: missing enter/exit"},
        {"no files", [](Json& m) { m["states"][1]["enter"]["files"] = Json::object(); },
         "thinking.enter: no files"},
        {"not square",
         [](Json& m) {
             m["states"][1]["exit"]["files"]["tx.mp4"]["size"] = {512, 384};
         },
         "thinking.exit: tx.mp4 is not square"},
        {"loop wins over square",
         [](Json& m) {
             // Two rules are broken at once; the missing loop must be named, not the 512 by 384
             // file.
             m["states"][1].erase("loop");
             m["states"][1]["exit"]["files"]["tx.mp4"]["size"] = {512, 384};
         },
         "state thinking: no loop clip"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(avatarValidationMessage(c.change), c.message) << c.label;
}

TEST(AvatarManifestTest, UnreadableManifestsFailAsSuch) {
    // These must fail as unreadable: 1.5 frames is not rounded, the text "24" is not taken as a
    // number, and a size needs at least two numbers.
    const std::pair<const char*, std::function<void(Json&)>> cases[] = {
        {"fractional frames", [](Json& m) { m["states"][0]["loop"]["frames"] = 1.5; }},
        {"text fps", [](Json& m) { m["states"][0]["fps"] = "24"; }},
        {"no character", [](Json& m) { m.erase("character"); }},
        {"no junction file", [](Json& m) { m["states"][0]["junction_png"] = Json::object(); }},
        {"one-number size", [](Json& m) { m["states"][0]["loop"]["files"]["idle-256.mp4"]["size"] = {256}; }},
        {"empty size",
         [](Json& m) { m["states"][0]["loop"]["files"]["idle-256.mp4"]["size"] = Json::array(); }},
        {"size not numbers",
         [](Json& m) {
             m["states"][0]["loop"]["files"]["idle-256.mp4"]["size"] = {"a", "b"};
         }},
    };
    zentrova::testing::TempDir dir;
    for (const auto& [label, change] : cases) {
        Json manifest = avatarFixtureJson();
        change(manifest);
        dir.write(std::string(label) + "/manifest.json", manifest.dump());
        try {
            (void)AvatarManifest::load(dir / label);
            ADD_FAILURE() << label << " loaded";
        } catch (const AvatarManifestError& e) {
            EXPECT_EQ(e.kind, AvatarManifestError::Kind::unreadableManifest) << label;
        }
    }
    // Cut-off JSON must surface as AvatarManifestError, not as the parser's own exception.
    dir.write("broken/manifest.json", "{\"character\":");
    EXPECT_THROW((void)AvatarManifest::load(dir / "broken"), AvatarManifestError);
    try {
        (void)AvatarManifest::load(dir / "missing");
        ADD_FAILURE();
    } catch (const AvatarManifestError& e) {
        EXPECT_EQ(e.kind, AvatarManifestError::Kind::unreadableManifest);
    }
}

TEST(AvatarManifestTest, PlayableFileBySizeAndCodec) {
    AvatarManifestClip clip;
    auto file = [](std::string name, std::string codec, std::int64_t w, std::int64_t h) {
        return AvatarClipFile{std::move(name), std::move(codec), "t", w, h, 1, "x"};
    };
    clip.files = {file("a", "hevc", 1024, 1024), file("b", "hevc", 256, 256), file("c", "hevc", 512, 512),
                  file("d", "hevc", 4096, 2048), file("e", "h264", 300, 300), file("f", "hevc", 512, 512)};
    // The smallest file that fits wins: for hevc at 300, b at 256 is too small and c at 512 is
    // taken, ahead of its equal f. At 2000 no square file is large enough, so the largest square,
    // a at 1024, is the fallback; d, which is not square, is passed over. A minimum of 512 is met
    // by 512 exactly, and codec names are case-sensitive.
    const std::tuple<const char*, std::int64_t, std::optional<std::string>> cases[] = {
        {"hevc", 300, "c"}, {"hevc", 2000, "a"}, {"hevc", 0, "b"},           {"hevc", 512, "c"},
        {"h264", 300, "e"}, {"h264", 4000, "e"}, {"av1", 300, std::nullopt}, {"HEVC", 300, std::nullopt},
    };
    for (const auto& [codec, minPixels, expected] : cases) {
        auto chosen = clip.playableFile(codec, minPixels);
        EXPECT_EQ(chosen ? std::optional<std::string>(chosen->name) : std::nullopt, expected)
            << codec << " " << minPixels;
    }
}
