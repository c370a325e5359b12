#pragma once
// Dates, calendars and small snapshot pieces for the tests of the usage presentation.

#include "domain/Localization/AppCalendar.hpp"
#include "kit/Usage/UsageAgentSection.hpp"
#include "kit/Usage/UsageDate.hpp"
#include "kit/Usage/UsageLanguage.hpp"
#include "kit/Usage/UsageSnapshotV2.hpp"
#include "platform/Json.hpp"

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

namespace zentrova::kit::testsupport {

/// An instant given in UTC.
inline UsageDate utc(int y, unsigned m, unsigned d, int h = 0, int min = 0, int s = 0) {
    using namespace std::chrono;
    return sys_days{year{y} / month{m} / day{d}} + hours{h} + minutes{min} + seconds{s};
}

inline domain::AppCalendar shanghai() {
    return domain::AppCalendar{"gregorian", "Asia/Shanghai"};
}
inline domain::AppCalendar utcCalendar() {
    return domain::AppCalendar{"gregorian", "UTC"};
}

/// The usage texts in Chinese and in English, whatever the process's language.
struct InChinese : UsageLanguage::Pin {
    InChinese()
        : Pin(domain::ZVLanguage::zhHans) {}
};
struct InEnglish : UsageLanguage::Pin {
    InEnglish()
        : Pin(domain::ZVLanguage::en) {}
};

inline std::string readFixture(const std::string& name) {
    std::ifstream in("tests/fixtures/usage/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline UsageSnapshotV2 snapshotFixture(const std::string& name) {
    return UsageSnapshotV2::decode(platform::json::parse(readFixture(name)));
}

inline UsageAgentSection section(std::string agent, UsageAgentStatus status = UsageAgentStatus::ok) {
    UsageAgentSection s;
    s.agent = std::move(agent);
    s.status = status;
    return s;
}

} // namespace zentrova::kit::testsupport
