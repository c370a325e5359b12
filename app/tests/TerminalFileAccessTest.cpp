#include "app/Inject/Service/TerminalFileAccess.hpp"

#include "kit/Files/TerminalFileRules.hpp"
#include "platform/crypto/Bytes.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <utime.h>

namespace zentrova::app {
namespace {

namespace fs = std::filesystem;
using zentrova::testing::TempDir;
using FailureCode = TerminalFileAccess::Failure::Code;
using kit::TerminalFileRules;

std::string accessReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

std::optional<FailureCode> accessFailureOf(const std::function<void()>& work) {
    try {
        work();
    } catch (const TerminalFileAccess::Failure& failure) {
        return failure.code;
    }
    return std::nullopt;
}

std::string hash(const std::string& text) {
    return TerminalFileRules::sha256Hex(platform::bytesOf(text));
}

struct Project {
    TempDir dir{"files"};
    fs::path root = fs::canonical(dir.path()) / "p";
    TerminalFileAccess access{(dir / "p").string()};
    Project() {
        fs::create_directories(root / "src");
        fs::create_directories(root / ".git");
        fs::create_directories(root / "sub" / ".git");
        fs::create_directories(root / ".zentrova" / "inbox");
        std::ofstream(root / "README.md") << "readme";
        std::ofstream(root / ".gitignore") << "build/";
        std::ofstream(root / ".git" / "config") << "[core]";
        std::ofstream(dir / "secret") << "outside";
        fs::create_symlink(dir / "secret", root / "out-link");
        fs::create_symlink(root / "nowhere", root / "dangling");
    }
};

TEST(TerminalFileAccessTest, ResolvesOnlyPathsInsideTheProject) {
    Project p;
    const std::vector<std::pair<std::string, std::optional<FailureCode>>> cases{
        {"", FailureCode::outsideProject},
        {std::string(1025, 'a'), FailureCode::outsideProject},
        {std::string("a\0b", 3), FailureCode::outsideProject},
        {"src/../README.md", FailureCode::outsideProject},
        {"/etc/hosts", FailureCode::outsideProject},
        {"out-link", FailureCode::outsideProject},
        {"dangling", FailureCode::outsideProject},
        {".git/config", FailureCode::protectedPath},
        {"sub/.git/HEAD", FailureCode::protectedPath},
        {".zentrova/inbox/a.png", FailureCode::protectedPath},
        {"missing/new.txt", FailureCode::notFound},
        {"./README.md", std::nullopt},
        {".gitignore", std::nullopt},
        {std::string(1024, 'a'), std::nullopt},
    };
    for (const auto& [path, failure] : cases)
        EXPECT_EQ(accessFailureOf([&] { p.access.resolve(path); }), failure) << path.substr(0, 40);

    EXPECT_EQ(p.access.resolve("./README.md").real, (p.root / "README.md").string());
    EXPECT_TRUE(p.access.resolve((p.root / "README.md").string()).exists);
    auto fresh = p.access.resolve("src/new.txt");
    EXPECT_FALSE(fresh.exists);
    EXPECT_EQ(fresh.real, (p.root / "src" / "new.txt").string());
    EXPECT_EQ(accessFailureOf([&] { TerminalFileAccess((p.dir / "none").string()).resolve("a"); }),
              FailureCode::notFound);
    EXPECT_EQ(accessFailureOf([&] { p.access.read("."); }), FailureCode::notRegular);
    EXPECT_EQ(TerminalFileAccess::Failure::of(FailureCode::protectedPath).reason(), "file-protected");
    EXPECT_EQ(TerminalFileAccess::Failure::io("x").reason(), "file-io");
}

TEST(TerminalFileAccessTest, ReadsAndStampsFiles) {
    Project p;
    auto read = p.access.read(".gitignore");
    EXPECT_EQ(read.data, "build/");
    EXPECT_EQ(read.stamp.path, ".gitignore");
    EXPECT_EQ(read.stamp.size, 6);
    EXPECT_EQ(read.stamp.hash, hash("build/"));
    EXPECT_EQ(p.access.stamp(".gitignore"), read.stamp);

    kit::TerminalFileStamp absent;
    absent.path = "src";
    EXPECT_EQ(p.access.stamp("src"), absent);
    absent.path = "nope.txt";
    EXPECT_EQ(p.access.stamp("nope.txt"), absent);

    // A previous stamp of the same size and time lends its hash without reading the file again.
    kit::TerminalFileStamp previous = read.stamp;
    previous.hash = "lent";
    EXPECT_EQ(p.access.stamp(".gitignore", previous).hash, "lent");
    previous.modified += 1;
    EXPECT_EQ(p.access.stamp(".gitignore", previous).hash, hash("build/"));

    // Above the cap: size and time, no hash; reading it is refused.
    {
        std::ofstream big(p.root / "big.bin", std::ios::binary);
        big.seekp(30'000'000);
        big.put('x');
    }
    auto bigStamp = p.access.stamp("big.bin");
    EXPECT_TRUE(bigStamp.exists);
    EXPECT_EQ(bigStamp.size, 30'000'001);
    EXPECT_FALSE(bigStamp.hash);
    EXPECT_EQ(accessFailureOf([&] { p.access.read("big.bin"); }), FailureCode::tooBig);
}

TEST(TerminalFileAccessTest, WritesWithAConflictCheck) {
    Project p;
    // Over an existing file only with the hash of its current version.
    EXPECT_EQ(accessFailureOf([&] { p.access.write("README.md", "x", std::nullopt); }),
              FailureCode::conflict);
    try {
        p.access.write("README.md", "x", hash("stale"));
        FAIL();
    } catch (const TerminalFileAccess::Failure& failure) {
        EXPECT_EQ(failure.code, FailureCode::conflict);
        EXPECT_EQ(failure.current.hash, hash("readme"));
    }
    try {
        p.access.write("src/gone.txt", "x", hash("old"));
        FAIL();
    } catch (const TerminalFileAccess::Failure& failure) {
        EXPECT_EQ(failure.code, FailureCode::conflict);
        EXPECT_FALSE(failure.current.exists);
    }
    EXPECT_EQ(accessReadFile(p.root / "README.md"), "readme");

    ::chmod((p.root / "README.md").c_str(), 0640);
    auto stamp = p.access.write("README.md", "new", hash("readme"));
    EXPECT_EQ(stamp.hash, hash("new"));
    EXPECT_EQ(accessReadFile(p.root / "README.md"), "new");
    EXPECT_EQ(testing::fileMode(p.root / "README.md"), 0640u);

    auto created = p.access.write("src/made.txt", "made", std::nullopt);
    EXPECT_TRUE(created.exists);
    EXPECT_EQ(testing::fileMode(p.root / "src" / "made.txt"), 0644u);
    for (const auto& entry : fs::directory_iterator(p.root / "src"))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".kx-save-")) << entry.path();

    const std::string full(static_cast<std::size_t>(TerminalFileRules::maxBytes), 'z');
    EXPECT_EQ(p.access.write("src/full.bin", full, std::nullopt).size, TerminalFileRules::maxBytes);
    EXPECT_EQ(accessFailureOf([&] { p.access.write("../bad", full + "z", std::nullopt); }),
              FailureCode::tooBig);
    EXPECT_EQ(accessFailureOf([&] { p.access.write("src", "x", hash("")); }), FailureCode::notRegular);
    EXPECT_EQ(accessFailureOf([&] { p.access.write(".git/config", "x", std::nullopt); }),
              FailureCode::protectedPath);
}

} // namespace
} // namespace zentrova::app
