// Opening web addresses with the desktop's opener: only absolute http and https addresses with a host
// are handed on, each as the opener's one argument (never through a shell), to an opener that runs
// in a session of its own.

#include "platform/desktop/SystemDesktopOpener.hpp"

#include "testing/Eventually.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace desktop_opener_test {

using zentrova::platform::SystemDesktopOpener;

/// An opener that writes its argument count, its arguments and its session id to `out`.
std::string recordingOpener(const zentrova::testing::TempDir& dir) {
    const auto script = dir.write("opener", "#!/bin/sh\n"
                                            "{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done;"
                                            " cut -d' ' -f6 /proc/$$/stat; } > '" +
                                                (dir.path() / "out.tmp").string() + "'\n" + "mv '" +
                                                (dir.path() / "out.tmp").string() + "' '" +
                                                (dir.path() / "out").string() + "'\n");
    ::chmod(script.c_str(), 0755);
    return script.string();
}

std::vector<std::string> openerLines(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(SystemDesktopOpenerTest, RefusesAnythingButAWebAddress) {
    zentrova::testing::TempDir dir;
    SystemDesktopOpener opener(std::nullopt, recordingOpener(dir));
    for (const char* text :
         {"", "docs.example.com", "/etc/passwd", "file:///etc/passwd", "-h", "--help https://example.com",
          "javascript:alert(1)", "mailto:a@example.com", "https://", "ftp://example.com/x"})
        EXPECT_FALSE(opener.openURL(text)) << text;
    ::usleep(200'000);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "out"));
}

TEST(SystemDesktopOpenerTest, HandsTheAddressOnAsOneArgumentInItsOwnSession) {
    zentrova::testing::TempDir dir;
    SystemDesktopOpener opener(std::nullopt, recordingOpener(dir));
    const std::string address = "https://docs.example.com/cli?q=$(touch%20x)&r=`id`;echo";
    ASSERT_TRUE(opener.openURL(address));
    ASSERT_TRUE(zentrova::testing::eventually([&] { return std::filesystem::exists(dir.path() / "out"); }));
    const auto lines = openerLines(dir.path() / "out");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "1");
    EXPECT_EQ(lines[1], address);
    EXPECT_NE(lines[2], std::to_string(::getsid(0))) << "the opener leads a session of its own";
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "x"));
    EXPECT_TRUE(SystemDesktopOpener::isOpenableAddress("http://127.0.0.1:8080/"));
}

} // namespace desktop_opener_test
