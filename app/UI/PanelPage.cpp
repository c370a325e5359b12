/*
 * Implements the value type that names a dashboard page, where the agent detail page carries an
 * agent id besides its case. The constructor and the named factory together keep a detail page
 * from being made without an id argument, and equality and hash treat the id alike so pages can
 * serve as keys.
 */
#include "app/UI/PanelPage.hpp"

#include "domain/Localization/ZVLocalizer.hpp"
#include "domain/Localization/ZVResourceBundles.hpp"

#include <stdexcept>

namespace zentrova::app {

PanelPage::PanelPage(Case page)
    : case_(page) {
    if (page == Case::agentDetail)
        throw std::invalid_argument("an agent detail page needs an agent id");
}

// Starts from a default page and sets the case directly, because the constructor taking a case
// throws for this one. An empty id is accepted.
PanelPage PanelPage::agentDetail(std::string agentID) {
    PanelPage p;
    p.case_ = Case::agentDetail;
    p.agentID_ = std::move(agentID);
    return p;
}

std::string PanelPage::title(const AgentDisplayName& agentDisplayName) const {
    switch (case_) {
    case Case::home:
        return "";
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
    case Case::agentDetail:
        // An empty function object would throw when called, so without a name lookup the raw id
        // becomes the title.
        return agentDisplayName ? agentDisplayName(agentID_) : agentID_;
    case Case::advanced:
        return "高级";
    case Case::devices:
        return "设备";
    }
    return "";
}

bool PanelPage::operator==(const PanelPage& other) const {
    if (case_ != other.case_)
        return false;
    return case_ != Case::agentDetail || agentID_ == other.agentID_;
}

// Mixes in the id under the same condition as `operator==` compares it, so equal pages hash
// equally.
std::size_t PanelPage::hash() const {
    std::size_t h = std::hash<int>()(static_cast<int>(case_));
    if (case_ == Case::agentDetail)
        h ^= std::hash<std::string>()(agentID_) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
}

} // namespace zentrova::app
