// The computer's name from the pretty host name of a machine-info file.

#include "platform/HostName.hpp"

#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

using namespace zentrova;

TEST(HostNameTest, PrettyNameFromMachineInfo) {
    zentrova::testing::TempDir dir("hn");
    // In the file the inner quotes are escaped with backslashes: reading the value must drop the
    // outer quotes and the backslashes.
    const auto info = dir.write("machine-info", "CHASSIS=laptop\nPRETTY_HOSTNAME=\"Ada's \\\"Desk\\\"\"\n");
    EXPECT_EQ(platform::HostName::prettyName(info), "Ada's \"Desk\"");
    // An empty value counts as no name, just like a missing file.
    EXPECT_FALSE(platform::HostName::prettyName(dir.write("empty", "PRETTY_HOSTNAME=\n")));
    EXPECT_FALSE(platform::HostName::prettyName(dir / "missing"));
    EXPECT_FALSE(platform::HostName::computerName().empty());
}
