#include "app/Mirror/Engines/MirrorKeyLog.hpp"

#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <unistd.h>

namespace zentrova::app {
namespace {

std::string contentOf(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(MirrorKeyLogTest, DefaultLocation) {
    ::setenv("ZENTROVA_MIRROR_KEY_LOG", "", 1);
    EXPECT_EQ(MirrorKeyLog::defaultURL().filename().string(),
              "zentrova-tests-mirror-key-" + std::to_string(::getpid()) + ".log");
    ::setenv("ZENTROVA_MIRROR_KEY_LOG", "/elsewhere/keys.log", 1);
    EXPECT_EQ(MirrorKeyLog::defaultURL(), "/elsewhere/keys.log");
    ::unsetenv("ZENTROVA_MIRROR_KEY_LOG");
    EXPECT_EQ(MirrorKeyLog::defaultURL().parent_path(), std::filesystem::temp_directory_path());
}

TEST(MirrorKeyLogTest, TheWriterWritesWhereTheDefaultLocationIsAtItsMaking) {
    testing::TempDir dir("keylog-writer");
    ::setenv("ZENTROVA_MIRROR_KEY_LOG", (dir / "keys.log").c_str(), 1);
    const auto write = MirrorKeyLog::writer(std::shared_ptr<const platform::Clock>(
        &platform::SystemClock::shared(), [](const platform::Clock*) {}));
    ::unsetenv("ZENTROVA_MIRROR_KEY_LOG");
    write("verdict=match session=abc");
    const std::string written = contentOf(dir / "keys.log");
    EXPECT_TRUE(written.ends_with(" verdict=match session=abc\n")) << written;
    EXPECT_THROW(MirrorKeyLog::writer(nullptr), std::invalid_argument);
}

TEST(MirrorKeyLogTest, RotatesPastTheCap) {
    testing::TempDir dir("keylog");
    for (const auto& [size, rotates] :
         std::vector<std::pair<std::size_t, bool>>{{131072, false}, {131073, true}}) {
        SCOPED_TRACE(size);
        const auto file = dir / "mirror-key.log";
        std::filesystem::remove(file);
        { std::ofstream(dir / "mirror-key.log.1") << "older generation"; }
        { std::ofstream(file, std::ios::binary) << std::string(size, 'k'); }
        SupervisorEventLog log(file, MirrorKeyLog::maxBytes, platform::SystemClock::shared());
        log.record("verdict=match session=abc");
        const std::string current = contentOf(file);
        if (rotates) {
            EXPECT_EQ(contentOf(dir / "mirror-key.log.1"), std::string(size, 'k'));
            EXPECT_EQ(current.substr(current.size() - 27), " verdict=match session=abc\n");
            EXPECT_EQ(current.size(), std::string("2026-01-31T09:15:02Z").size() + 27);
        } else {
            EXPECT_EQ(contentOf(dir / "mirror-key.log.1"), "older generation");
            EXPECT_EQ(current.substr(0, size), std::string(size, 'k'));
            EXPECT_EQ(current.substr(current.size() - 27), " verdict=match session=abc\n");
        }
    }
}

} // namespace
} // namespace zentrova::app
