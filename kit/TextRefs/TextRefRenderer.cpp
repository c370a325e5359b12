/*
 * Turns a text code with its arguments into a sentence in the interface language. One sorted table
 * maps each code to the key that KitResources translates and to the argument the sentence takes;
 * render finds the row by binary search and fills it. The rate limit code leaves this path,
 * because its argument is a moment that must be worded relative to now. An unknown code gives no
 * text, which lets callers fall back to another wording.
 */
#include "kit/TextRefs/TextRefRenderer.hpp"

#include "domain/Localization/ZVLanguage.hpp"
#include "kit/Localization/KitResources.hpp"
#include "kit/Localization/LocalizedDate.hpp"
#include "platform/text/DateFormat.hpp"
#include "platform/text/ZoneCalendar.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace zentrova::kit {

namespace {

// One known code with what is needed to render it.
struct Row {
    std::string_view code;
    /// The argument filled into "%@"; empty when the text takes none.
    std::string_view argument;
    // Handed to KitResources::tr as the lookup key, so it must match the resource entry character
    // for character.
    std::string_view key;
};

constexpr std::string_view rateLimitCode = "turn.rate_limit";
constexpr std::string_view rateLimitLater = "额度用完了，稍后恢复";

// In ascending order of code, so `codes()` and the lookup share one table.
constexpr std::array<Row, 57> rows{{
    {"approval.admin_command", "", "以管理员权限运行命令"},
    {"approval.bulk_delete", "", "批量删除文件"},
    {"approval.chmod", "", "修改文件权限"},
    {"approval.delete_file", "", "删除文件"},
    {"approval.delete_named", "file", "删除 %@"},
    {"approval.disk_write", "", "写入磁盘设备"},
    {"approval.download", "", "下载网络内容"},
    {"approval.drop_data", "", "删除数据库内容"},
    {"approval.edit_file", "", "修改文件"},
    {"approval.edit_named", "file", "修改 %@"},
    {"approval.fetch", "", "访问网页"},
    {"approval.force_push", "", "强制推送代码"},
    {"approval.generic", "", "执行操作"},
    {"approval.git_branch_delete", "", "删除 git 分支"},
    {"approval.git_clean", "", "清理未跟踪文件"},
    {"approval.git_commit", "", "提交代码"},
    {"approval.git_reset", "", "丢弃本地改动（git reset）"},
    {"approval.install_deps", "", "安装依赖"},
    {"approval.move_file", "", "移动文件"},
    {"approval.move_named", "file", "移动 %@"},
    {"approval.pip_install", "", "安装 Python 包"},
    {"approval.plan", "", "确认计划"},
    {"approval.power", "", "关机或重启"},
    {"approval.push", "", "推送代码"},
    {"approval.question", "", "回答问题"},
    {"approval.read_file", "", "读取文件"},
    {"approval.read_named", "file", "读取 %@"},
    {"approval.rm_named", "name", "删除 %@"},
    {"approval.run_command", "", "执行命令"},
    {"approval.run_script", "", "下载并运行脚本"},
    {"approval.run_tests", "", "运行测试或构建"},
    {"approval.search", "", "搜索代码"},
    {"approval.switch_mode", "", "切换模式"},
    {"approval.think", "", "思考"},
    {"approval.todo", "", "更新待办"},
    {"approval.use_tool", "name", "使用工具 %@"},
    {"approval.web_search", "", "联网搜索"},
    {"launch.crashed", "", "Claude 意外退出"},
    {"launch.not_installed", "", "电脑上没有安装 Claude Code"},
    {"rule.credential_access", "", "读写 ~/.ssh、~/.aws、.env、密钥文件或 keychain"},
    {"rule.dangerous_command", "", "递归删除、sudo、强推、reset --hard、管道执行脚本等危险命令"},
    {"rule.delete_without_target", "", "删除操作没有明确目标"},
    {"rule.needs_user", "", "计划确认或向用户提问，必须由人决定"},
    {"rule.protected_path", "", "写入或重定向到 /etc、/usr、/System 等受保护路径"},
    {"rule.read_only", "", "只读操作"},
    {"rule.state_change", "", "会改变文件或系统状态的操作"},
    {"rule.unknown_tool", "", "未知工具，无法按规则判断"},
    {"rule.zentrova_tool", "", "Zentrova 自有安全工具"},
    {"turn.auth", "", "Claude 登录失效，请在电脑上重新登录"},
    {"turn.execution", "", "Claude 执行出错"},
    {"turn.model", "", "找不到所选模型"},
    {"turn.network", "", "网络断开"},
    {"turn.overloaded", "", "Claude 服务繁忙，请稍后重试"},
    {"turn.rate_limit", "resetsAt", "额度用完了，%@ 后恢复"},
    {"turn.rate_limit_later", "", "额度用完了，稍后恢复"},
    {"turn.server_error", "", "Claude 服务出错了"},
    {"turn.unknown", "", "Claude 返回了错误"},
}};

// The binary search in render relies on this order, so a misplaced row stops the build. Too few
// rows for the array size do so as well: the unfilled ones have an empty code, which sorts before
// "turn.unknown".
static_assert(std::is_sorted(rows.begin(), rows.end(),
                             [](const Row& a, const Row& b) { return a.code < b.code; }));

/// An argument as the text put in place of "%@": integers in decimal, floating numbers in their shortest
/// exact form with ".0" on whole values, texts as they are, anything else empty.
std::string argumentText(const AgentStateValue* value) {
    // Null stands for an argument the reference does not carry; the text is then shown with
    // nothing in its place.
    if (value == nullptr)
        return {};
    if (const auto* i = value->intValue())
        return std::to_string(*i);
    if (const auto* d = value->doubleValue()) {
        char buffer[64];
        const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, *d);
        std::string text(buffer, ec == std::errc{} ? end : buffer);
        // Whole values come out of to_chars without a point, so 3.0 gives "3" and becomes "3.0". A
        // text with a point or exponent, such as "0.5" or "1e+30", stays as it is, and infinity
        // and NaN get no suffix.
        if (std::isfinite(*d) && text.find_first_of(".e") == std::string::npos)
            text += ".0";
        return text;
    }
    if (const auto* s = value->stringValue())
        return *s;
    return {};
}

// Words the reset time by its distance in calendar days: the time alone for today, tomorrow with
// the time, or month and day with the time. When there is no usable future time, it gives the text
// that promises no moment.
std::string rateLimitText(const SessionTextRef::Arguments& args, TextRefRenderer::Date now,
                          const domain::AppCalendar& calendar) {
    const auto found = args.find("resetsAt");
    std::optional<double> milliseconds;
    if (found != args.end()) {
        if (const auto* i = found->second.intValue())
            milliseconds = static_cast<double>(*i);
        else if (const auto* d = found->second.doubleValue())
            milliseconds = *d;
    }
    const double nowMs = std::chrono::duration<double, std::milli>(now.time_since_epoch()).count();
    // Beyond a few hundred million years the reset is not a date any formatter can show.
    constexpr double furthest = 1e16;
    // A reset equal to now already counts as past. NaN and infinity have to be turned away here,
    // before the conversion to an integer below.
    if (!milliseconds || !std::isfinite(*milliseconds) || *milliseconds <= nowMs || *milliseconds > furthest)
        return KitResources::tr(rateLimitLater);

    const auto resetMs = static_cast<std::int64_t>(*milliseconds);
    const auto language = domain::ZVLanguage::resolved();
    const platform::text::DateFormat clock(platform::text::DateFormat::usePattern, "HH:mm",
                                           calendar.identifier, calendar.timeZoneID,
                                           language == domain::ZVLanguage::en ? "en_US" : "zh_CN");
    const std::string time = clock.format(resetMs);
    // Counts midnights passed in the calendar's time zone, not spans of 24 hours. At 23:50 a reset
    // at 00:10 is only 20 minutes away, yet days is 1 and the text says tomorrow.
    const std::int64_t days =
        platform::text::ZoneCalendar::localDayNumber(resetMs, calendar.timeZoneID) -
        platform::text::ZoneCalendar::localDayNumber(static_cast<std::int64_t>(nowMs), calendar.timeZoneID);
    std::string reset = time;
    if (days == 1) {
        // The day phrase is translated first and then placed whole into the outer sentence, so
        // both keys need a translation.
        reset = KitResources::tr("明天 %@", {time});
    } else if (days >= 2) {
        const auto date = TextRefRenderer::Date(
            std::chrono::duration_cast<TextRefRenderer::Date::duration>(std::chrono::milliseconds(resetMs)));
        reset = LocalizedDate::monthDay(date, calendar, language) + " " + time;
    }
    return KitResources::tr("额度用完了，%@ 后恢复", {reset});
}

} // namespace

// Copies the codes out of the table on the first call and hands out the same array afterwards, in
// ascending order.
const std::array<std::string_view, 57>& TextRefRenderer::codes() {
    static const std::array<std::string_view, 57> all = [] {
        std::array<std::string_view, 57> out{};
        std::transform(rows.begin(), rows.end(), out.begin(), [](const Row& row) { return row.code; });
        return out;
    }();
    return all;
}

std::optional<std::string> TextRefRenderer::render(std::string_view code,
                                                   const SessionTextRef::Arguments& args, Date now,
                                                   const domain::AppCalendar& calendar) {
    // Finds the first row whose code is not less than the one asked for, which need not be a
    // match: "approval.fetchx" lands on "approval.force_push". Hence the comparison for equality,
    // after the check for the end.
    const auto row = std::lower_bound(rows.begin(), rows.end(), code,
                                      [](const Row& r, std::string_view c) { return r.code < c; });
    if (row == rows.end() || row->code != code)
        return std::nullopt;
    // Must come before the general path, which would put the raw millisecond number into the
    // sentence.
    if (row->code == rateLimitCode)
        return rateLimitText(args, now, calendar);
    if (row->argument.empty())
        return KitResources::tr(row->key);
    // An argument missing from the reference does not fail the rendering. With "file" set to
    // a.txt, "approval.delete_named" fills the key to 删除 a.txt.
    const auto found = args.find(row->argument);
    return KitResources::tr(row->key, {argumentText(found == args.end() ? nullptr : &found->second)});
}

// Uses the clock and calendar of this moment, so a rate limit text can read differently when
// rendered again later.
std::optional<std::string> TextRefRenderer::render(std::string_view code,
                                                   const SessionTextRef::Arguments& args) {
    return render(code, args, std::chrono::system_clock::now(), domain::AppCalendar::current());
}

// The fallback serves both an absent reference and a code without a row.
std::string TextRefRenderer::text(const std::optional<SessionTextRef>& ref, const std::string& fallback) {
    if (ref)
        if (auto rendered = render(ref->code, ref->args))
            return *rendered;
    return fallback;
}

// Reads the "failure" object of an item's content, which needs a string "code"; without one, or
// with a code not in the table, there is no text.
std::optional<std::string> TextRefRenderer::failureText(const platform::JsonValue::Object& content) {
    const auto failure = content.find("failure");
    if (failure == content.end() || failure->second.objectValue() == nullptr)
        return std::nullopt;
    const auto& object = *failure->second.objectValue();
    const auto code = object.find("code");
    if (code == object.end() || code->second.stringValue() == nullptr)
        return std::nullopt;
    SessionTextRef::Arguments args;
    if (const auto found = object.find("args"); found != object.end() && found->second.objectValue()) {
        for (const auto& [name, value] : *found->second.objectValue()) {
            using Kind = platform::JsonValue::Kind;
            // Only numbers and strings can fill a sentence. Other kinds are left out one by one,
            // so a null or nested argument does not cost the rest.
            if (value.kind() == Kind::integer || value.kind() == Kind::floating ||
                value.kind() == Kind::string)
                args.emplace(name, AgentStateValue(value));
        }
    }
    return render(*code->second.stringValue(), args);
}

} // namespace zentrova::kit
