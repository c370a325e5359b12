/*
 * Gives each git failure its shown text. The factories set the code, and server alone also carries
 * a message. The base error gets the text in the language resolved at construction, while
 * description builds it afresh from the stored code and message for the language asked for.
 */
#include "kit/Git/GitOpsError.hpp"

#include "kit/Localization/KitResources.hpp"

#include <utility>

namespace zentrova::kit {

namespace {

std::string describe(GitOpsError::Code code, const std::string& message, domain::ZVLanguage language) {
    switch (code) {
    case GitOpsError::Code::server:
        // The computer's words pass through as they are, so the language has no effect here.
        return message;
    case GitOpsError::Code::notRepository:
        return KitResources::tr(language, "这个项目不是 Git 仓库，无法查看改动");
    case GitOpsError::Code::unsafePaths:
        return KitResources::tr(language, "所选文件都不在项目内，没有发出任何操作");
    case GitOpsError::Code::malformed:
        break;
    }
    return KitResources::tr(language, "电脑返回的改动数据无法识别");
}

} // namespace

// The base is initialised before the members, so describe still reads m before it is moved into
// message.
GitOpsError::GitOpsError(Code c, std::string m)
    : Error(describe(c, m, domain::ZVLanguage::resolved()))
    , code(c)
    , message(std::move(m)) {}

GitOpsError GitOpsError::server(std::string message) {
    return GitOpsError(Code::server, std::move(message));
}

GitOpsError GitOpsError::notRepository() {
    return GitOpsError(Code::notRepository, {});
}

GitOpsError GitOpsError::malformed() {
    return GitOpsError(Code::malformed, {});
}

GitOpsError GitOpsError::unsafePaths() {
    return GitOpsError(Code::unsafePaths, {});
}

std::string GitOpsError::description(domain::ZVLanguage language) const {
    return describe(code, message, language);
}

} // namespace zentrova::kit
