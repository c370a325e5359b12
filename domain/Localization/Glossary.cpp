/*
 * Holds the built-in Chinese words in two fixed tables and passes the chosen one through
 * GlossaryLocalizer. Term methods pick a word by its index, and status words are picked by the
 * numeric value of the status. The words double as the keys that the installed resolver receives.
 */
#include "domain/Localization/Glossary.hpp"

#include "domain/Localization/GlossaryLocalizer.hpp"

#include <array>

namespace zentrova::domain {

namespace {

// The order is fixed by the indexes in the methods below and repeated in keys(). Inserting a word
// in the middle shifts the later ones, and a list shorter than the declared size still compiles,
// with empty words at its end.
constexpr std::array<std::string_view, 24> terms{"会话", "一轮", "消息", "操作", "子任务",   "授权请求",
                                                 "批准", "拒绝", "问题", "电脑", "设备",     "智能体",
                                                 "版本", "项目", "附件", "文件", "定时任务", "提醒",
                                                 "通知", "用量", "花费", "配对", "登录",     "终端会话"};

// Must stay in the order of the ConversationStatus values, which index it directly.
constexpr std::array<std::string_view, 7> statusWords{"运行中", "等你", "已完成",  "空闲",
                                                      "失败",   "离线", "可能卡住"};

// The word is resolved anew on each call, so a resolver installed later takes effect at once.
std::string term(std::size_t index) {
    return GlossaryLocalizer::localize(std::string(terms[index]));
}

} // namespace

std::string Glossary::conversation() {
    return term(0);
}
std::string Glossary::turn() {
    return term(1);
}
std::string Glossary::message() {
    return term(2);
}
std::string Glossary::toolStep() {
    return term(3);
}
std::string Glossary::subAgent() {
    return term(4);
}
std::string Glossary::approvalRequest() {
    return term(5);
}
std::string Glossary::approve() {
    return term(6);
}
std::string Glossary::deny() {
    return term(7);
}
std::string Glossary::question() {
    return term(8);
}
std::string Glossary::machine() {
    return term(9);
}
std::string Glossary::device() {
    return term(10);
}
std::string Glossary::agent() {
    return term(11);
}
std::string Glossary::version() {
    return term(12);
}
std::string Glossary::project() {
    return term(13);
}
std::string Glossary::attachment() {
    return term(14);
}
std::string Glossary::file() {
    return term(15);
}
std::string Glossary::schedule() {
    return term(16);
}
std::string Glossary::reminder() {
    return term(17);
}
std::string Glossary::notification() {
    return term(18);
}
std::string Glossary::usage() {
    return term(19);
}
std::string Glossary::cost() {
    return term(20);
}
std::string Glossary::pairing() {
    return term(21);
}
std::string Glossary::login() {
    return term(22);
}
std::string Glossary::terminalMirror() {
    return term(23);
}

// There is no range check: the status must have a value from 0 to 6.
std::string_view Glossary::statusWord(ConversationStatus status) {
    return statusWords[static_cast<std::size_t>(status)];
}

std::string Glossary::status(ConversationStatus s) {
    return GlossaryLocalizer::localize(std::string(statusWord(s)));
}

const std::vector<std::string>& Glossary::keys() {
    // Built once, on first use, so the returned reference stays valid. Status words follow the 24
    // terms, which puts the status with value 2 at index 26.
    static const std::vector<std::string> all = [] {
        std::vector<std::string> out(terms.begin(), terms.end());
        out.insert(out.end(), statusWords.begin(), statusWords.end());
        return out;
    }();
    return all;
}

} // namespace zentrova::domain
