#include "kit/Git/GitOpsRequest.hpp"

#include "kit/Git/GitOpsError.hpp"
#include "kit/Git/GitPathRules.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;
using namespace std::string_literals;

TEST(GitOpsRequestTest, SafeRelativePaths) {
    struct Case {
        std::string path;
        bool safe;
    };
    const Case cases[] = {
        {"src/a.c", true},
        {"  src/a.c  ", true},
        {"a:b", true},
        {"..a/b", true},
        {"a/..b", true},
        {"", false},
        {"   ", false},
        {"/etc/hosts", false},
        {"~/x", false},
        {"../x", false},
        {"..", false},
        {" .. ", false},
        {"a/../b", false},
        {"a/..", false},
        {"a\\b", false},
        // Pathspec magic: ":/" is the repository root, so a discard of it reaches every file.
        {":/", false},
        {" :/", false},
        {":!src", false},
        {":(top)a", false},
        // A NUL ends the path for git and a line break starts another; both are refused wherever they are.
        {"a\0b"s, false},
        {"a\0"s, false},
        {"a\nb", false},
        {"a\rb", false},
        {"a.c\n", false},
        {"a\u2028b", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GitPathRules::isSafeRelative(c.path), c.safe) << '"' << c.path << '"';

    EXPECT_EQ(GitPathRules::safeRelativePaths({"b", "/x", " a ", "b", ":/"}),
              (std::vector<std::string>{"b", " a ", "b"}));
}

TEST(GitOpsRequestTest, ParameterTexts) {
    struct Case {
        std::string written, expected;
    };
    const Case cases[] = {
        {GitOpsRequest::status(), "{}"},
        {GitOpsRequest::diff("src/a \"b\".c"), R"({"path":"src/a \"b\".c"})"},
        {GitOpsRequest::commit("Fix", {" a ", "/b", "a", ":/"}), R"({"message":"Fix","paths":[" a ","a"]})"},
        // No paths chosen: the whole project.
        {GitOpsRequest::commit("Fix", {}), R"({"message":"Fix"})"},
        {GitOpsRequest::restore({}), R"({"paths":[]})"},
        {GitOpsRequest::restore({"x/y", "x/y"}), R"({"paths":["x/y","x/y"]})"},
        // A text that JSON cannot carry still makes an object.
        {GitOpsRequest::diff("a\xff"), "{}"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.written, c.expected);

    // Chosen paths that are all refused must not become a call on every change.
    for (const auto& refused :
         {std::vector<std::string>{"/b"}, std::vector<std::string>{"/b", "../c", ":/"}}) {
        EXPECT_THROW(GitOpsRequest::restore(refused), GitOpsError);
        EXPECT_THROW(GitOpsRequest::commit("Fix", refused), GitOpsError);
    }
    try {
        GitOpsRequest::restore({"../x"});
    } catch (const GitOpsError& e) {
        EXPECT_EQ(e.code, GitOpsError::Code::unsafePaths);
        EXPECT_EQ(e.description(zentrova::domain::ZVLanguage::en),
                  "None of the chosen files is inside the project, so nothing was sent.");
    }
}
