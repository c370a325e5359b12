// The distribution's name as os-release writes it, quoted or not, and the kernel release.

#include "platform/OperatingSystem.hpp"

#include <gtest/gtest.h>

using zentrova::platform::OperatingSystem;

// Quotes come off and, inside double quotes, backslash escapes are undone: \$HOME ends as the
// plain text $HOME. A NAME line is no substitute for PRETTY_NAME, and an empty value counts as
// absent.
TEST(OperatingSystemTest, PrettyNameIsReadAsTheShellWouldQuoteIt) {
    const struct {
        const char* text;
        std::optional<std::string> name;
    } cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n",
         "Debian GNU/Linux 12 (bookworm)"},
        {"PRETTY_NAME='Arch Linux'\n", "Arch Linux"},
        {"PRETTY_NAME=Alpine\r\n", "Alpine"},
        {"PRETTY_NAME=\"Say \\\"hi\\\" \\\\ \\$HOME\"", "Say \"hi\" \\ $HOME"},
        {"NAME=Fedora\n", std::nullopt},
        {"PRETTY_NAME=\"\"\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OperatingSystem::prettyName(c.text), c.name) << c.text;
}

TEST(OperatingSystemTest, TheRunningKernelHasARelease) {
    // The value differs between machines, so the test asks only that there is one.
    EXPECT_FALSE(OperatingSystem::kernelRelease().empty());
}
