/*
 * Supplies the three fixed empty states, each built once per language and then shared by reference
 * for the life of the process. Every factory hands its own lambda to one template, which picks the
 * copy by the calling thread's current language.
 */
#include "kit/Usage/UsageEmptyState.hpp"

#include "kit/Usage/UsageLanguage.hpp"

namespace zentrova::kit {

namespace {

/// Built once per language, thread-safe: the process has one language, a thread that pins the other
/// gets its own copy.
template <typename Build>
const UsageEmptyState& perLanguage(Build build) {
    // The statics belong to the instantiation, and each lambda has a type of its own, so the
    // states stay apart. Builders of one common type, such as function pointers, would all share
    // the first state built.
    if (UsageLanguage::current() == domain::ZVLanguage::en) {
        static const UsageEmptyState english = build();
        return english;
    }
    static const UsageEmptyState chinese = build();
    return chinese;
}

} // namespace

const UsageEmptyState& UsageEmptyState::noReports() {
    return perLanguage([] {
        return UsageEmptyState{Kind::noReports, UsageLanguage::text("等待首次上报"),
                               UsageLanguage::text("保持 Mac 运行，几分钟后出现"),
                               UsageLanguage::text("立即刷新")};
    });
}

const UsageEmptyState& UsageEmptyState::noSource() {
    return perLanguage([] {
        return UsageEmptyState{Kind::noSource, UsageLanguage::text("还没有可统计的智能体"),
                               UsageLanguage::text("安装并使用一个智能体后自动出现"), std::nullopt};
    });
}

const UsageEmptyState& UsageEmptyState::allDisabled() {
    return perLanguage([] {
        return UsageEmptyState{Kind::allDisabled, UsageLanguage::text("用量统计已关闭"),
                               UsageLanguage::text("在设置中打开「用量统计」后恢复"),
                               UsageLanguage::text("去设置")};
    });
}

} // namespace zentrova::kit
