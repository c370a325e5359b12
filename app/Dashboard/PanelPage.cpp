#include "app/Dashboard/PanelPage.hpp"

#include "app/Localization/AppResources.hpp"

#include <stdexcept>

namespace zentrova::app {

PanelPage::PanelPage(Case page)
    : case_(page) {
    if (page == Case::agentDetail)
        throw std::invalid_argument("an agent detail page needs an agent id");
}

PanelPage PanelPage::agentDetail(std::string agentID) {
    PanelPage p;
    p.case_ = Case::agentDetail;
    p.agentID_ = std::move(agentID);
    return p;
}

namespace {

/// The key of a page's fixed title in the application's string table; nothing for the pages whose
/// title is not fixed.
std::string_view titleKey(PanelPage::Case page) {
    using Case = PanelPage::Case;
    switch (page) {
    case Case::home:
    case Case::agentDetail:
        return {};
    case Case::sendFiles:
        return "发送文件到手机";
    case Case::settings:
        return "设置";
    case Case::boundPhone:
        return "已绑定的 iPhone";
    case Case::fileAccess:
        return "文件访问";
    case Case::permissions:
        return "权限";
    case Case::mirrorExclusions:
        return "不同步的项目";
    case Case::environment:
        return "环境检查";
    case Case::agents:
        return "智能体";
    case Case::advanced:
        return "高级";
    case Case::devices:
        return "设备";
    }
    return {};
}

} // namespace

std::string PanelPage::title(const AgentDisplayName& agentDisplayName) const {
    return title(agentDisplayName, domain::ZVLanguage::resolved());
}

std::string PanelPage::title(const AgentDisplayName& agentDisplayName, domain::ZVLanguage language) const {
    if (case_ == Case::agentDetail)
        return agentDisplayName ? agentDisplayName(agentID_) : agentID_;
    std::string_view key = titleKey(case_);
    return key.empty() ? std::string() : AppResources::tr(language, key);
}

bool PanelPage::operator==(const PanelPage& other) const {
    if (case_ != other.case_)
        return false;
    return case_ != Case::agentDetail || agentID_ == other.agentID_;
}

std::size_t PanelPage::hash() const {
    std::size_t h = std::hash<int>()(static_cast<int>(case_));
    if (case_ == Case::agentDetail)
        h ^= std::hash<std::string>()(agentID_) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
}

} // namespace zentrova::app
