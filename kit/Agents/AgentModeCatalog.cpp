/*
 * Builds the localised choice lists for permission modes, models and effort levels, and decides
 * which of them suit a given agent and daemon version. Lists are returned by value and built anew
 * on every call, so a caller may change its copy freely. Version questions go through passesGate,
 * which checks the shape of the text and then compares it by semantic-version precedence with the
 * small parsers at the top. Model and effort lists prefer what AgentModelStore holds and fall back
 * on the tables built in here. The catalog keeps no state of its own.
 */
#include "kit/Agents/AgentModeCatalog.hpp"

#include "kit/Agents/AgentCapabilities.hpp"
#include "kit/Localization/KitResources.hpp"

#include <algorithm>

namespace zentrova::kit {

namespace {

std::string tr(std::string_view key) {
    return KitResources::tr(key);
}

// The key stays untranslated because it is compared as an identifier; name and description are
// source texts that serve as the lookup keys for tr.
AgentModeChoice choice(const char* key, const char* name, const char* description) {
    return {key, tr(name), tr(description)};
}

/// Splits at the first separator, leaving out empty pieces the way the phone's parser does: an
/// empty piece does not use up the one split.
std::vector<std::string> splitOnce(std::string_view text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != separator)
            continue;
        if (i > start) {
            parts.emplace_back(text.substr(start, i - start));
            // Everything after the separator stays in one piece, further separators included:
            // "1.2.6-rc-1" split at '-' gives "1.2.6" and "rc-1". With nothing after it, as in
            // "1.2.6-", the single piece "1.2.6" comes back.
            start = i + 1;
            parts.emplace_back(text.substr(start));
            if (parts.back().empty())
                parts.pop_back();
            return parts;
        }
        // A leading separator just moves the start, so "-beta" yields the single piece "beta".
        start = i + 1;
    }
    if (start < text.size())
        parts.emplace_back(text.substr(start));
    return parts;
}

std::vector<std::string> splitAll(std::string_view text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // The index runs one past the last character so that the end of the text closes the final
    // piece. Empty pieces are dropped: "1..2" gives "1" and "2".
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == separator) {
            if (i > start)
                parts.emplace_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

std::optional<long long> parseInteger(const std::string& text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    if (i == text.size())
        return std::nullopt;
    long long value = 0;
    for (; i < text.size(); ++i) {
        // The limit is tested before the multiplication: a value of at most 10^17 grows to at most
        // 10^18 + 9, which fits in a long long. A further digit on a larger value is refused, so
        // the arithmetic cannot overflow.
        if (text[i] < '0' || text[i] > '9' || value > 100'000'000'000'000'000LL)
            return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return negative ? -value : value;
}

// Also true for an empty string; splitAll drops empty pieces, so compareIdentifiers does not meet
// that case.
bool allDigits(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Returns the dot-separated identifiers, so "1.2.1-beta.2" gives "beta" and "2" and a plain
// release gives an empty list. Build metadata must be gone by now, since a '-' inside it would be
// taken for the start of a pre-release.
std::vector<std::string> prerelease(const std::string& version) {
    const auto parts = splitOnce(version, '-');
    if (parts.size() != 2)
        return {};
    return splitAll(parts[1], '.');
}

// Numeric identifiers sort below textual ones, numbers sort by value and text by character code,
// so "2" < "10" < "alpha" < "beta".
int compareIdentifiers(const std::string& a, const std::string& b) {
    const bool aNumeric = allDigits(a);
    const bool bNumeric = allDigits(b);
    if (aNumeric != bNumeric)
        return aNumeric ? -1 : 1;
    if (aNumeric) {
        const auto strip = [](const std::string& s) {
            const auto first = s.find_first_not_of('0');
            return first == std::string::npos ? std::string() : s.substr(first);
        };
        // Without leading zeros the longer run of digits is the larger number, and runs of equal
        // length compare correctly as text. Nothing is converted to an integer, so the number of
        // digits does not matter.
        const std::string x = strip(a);
        const std::string y = strip(b);
        if (x.size() != y.size())
            return x.size() < y.size() ? -1 : 1;
        return x == y ? 0 : (x < y ? -1 : 1);
    }
    return a == b ? 0 : (a < b ? -1 : 1);
}

/// MAJOR.MINOR.PATCH in ASCII digits, then optionally "-" and a pre-release, then optionally "+" and
/// build metadata, each a non-empty run of letters, digits, "." and "-".
bool isReleaseVersion(std::string_view v) {
    std::size_t i = 0;
    // Moves the shared position i over the accepted characters and reports whether there was at
    // least one, which is why "1..2" fails at its empty second part.
    const auto run = [&](auto&& accepts) {
        const std::size_t start = i;
        while (i < v.size() && accepts(v[i]))
            ++i;
        return i > start;
    };
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    const auto identifier = [&](char c) {
        return digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' || c == '-';
    };
    for (int part = 0; part < 3; ++part) {
        if (part > 0) {
            if (i >= v.size() || v[i] != '.')
                return false;
            ++i;
        }
        if (!run(digit))
            return false;
    }
    if (i < v.size() && v[i] == '-') {
        ++i;
        if (!run(identifier))
            return false;
    }
    if (i < v.size() && v[i] == '+') {
        ++i;
        if (!run(identifier))
            return false;
    }
    return i == v.size();
}

std::optional<AgentModeChoice> find(const std::vector<AgentModeChoice>& list, std::string_view key) {
    for (const auto& c : list)
        if (c.key == key)
            return c;
    return std::nullopt;
}

std::vector<AgentModeChoice> without(std::vector<AgentModeChoice> list,
                                     std::initializer_list<const char*> keys) {
    std::erase_if(list, [&](const AgentModeChoice& c) {
        return std::any_of(keys.begin(), keys.end(), [&](const char* k) { return c.key == k; });
    });
    return list;
}

} // namespace

// The result can be empty for supported and depends, which carry a note only if sandboxSupport
// gave them one. cliTooOld leaves the switch and gets the text below it.
std::optional<std::string> AgentModeCatalog::SandboxSupport::note() const {
    switch (kind) {
    case Kind::supported:
    case Kind::depends:
        return ownNote;
    case Kind::unsupported:
        return tr("该智能体不支持沙箱");
    case Kind::cliTooOld:
        break;
    }
    return tr("电脑上的 Zentrova 版本较旧，更新 Mac 应用后才能选沙箱");
}

// The same source text names the "guarded" entry in the mode lists. Reword both together, or the
// two labels will differ; the next two functions are tied to their entries in the same way.
std::string AgentModeCatalog::guardedName() {
    return tr("危险操作需确认");
}
std::string AgentModeCatalog::fullAutoName() {
    return tr("全自动（不再询问）");
}
std::string AgentModeCatalog::askEveryStepName() {
    return tr("每步都问");
}
std::string AgentModeCatalog::cliTooOldNote() {
    return tr("电脑上的 Zentrova 版本较旧，请先更新 Mac 应用后再使用");
}

namespace {
constexpr const char* guardedDescription =
    "可读写任意位置、联网、运行命令；删除、强推、sudo、碰凭据等危险操作会推送到手机等你"
    "点按，安全操作自动放行并记为步骤";
}

std::vector<AgentModeChoice> AgentModeCatalog::claudePermissionModes() {
    return {choice("guarded", "危险操作需确认", guardedDescription),
            choice("bypassPermissions", "全自动（不再询问）", "不再询问任何操作，风险最高"),
            choice("default", "每步都问", "每个操作都推送到手机等你点按"),
            choice("auto", "自动", "Claude 自动处理常规工具，需要授权时会停下"),
            choice("acceptEdits", "接受编辑", "自动接受文件编辑，其他操作仍需确认"),
            choice("plan", "计划", "先制定计划，批准后才开始修改")};
}

// The first three entries must stay guarded, yolo and default, because acpPermissionModes cuts the
// list after the third.
std::vector<AgentModeChoice> AgentModeCatalog::codexPermissionModes() {
    return {choice("guarded", "危险操作需确认", guardedDescription),
            choice("yolo", "全自动（不再询问）", "不再询问任何操作，风险最高"),
            choice("default", "每步都问", "每个操作都推送到手机等你点按"),
            choice("auto", "自动", "工作区内自动执行，越界时请求授权"),
            choice("safe-yolo", "仅工作区", "保留工作区沙箱，不再逐项询问"),
            choice("read-only", "只读", "只读检查，不修改项目")};
}

std::vector<AgentModeChoice> AgentModeCatalog::acpPermissionModes() {
    auto modes = codexPermissionModes();
    modes.resize(3);
    return modes;
}

std::vector<AgentModeChoice> AgentModeCatalog::claudeFallbackModels() {
    return {{"claude-fable-5-1", "Fable 5.1", tr("1M 上下文")},
            {"claude-fable-5", "Fable 5", tr("Claude 当前一代模型")},
            {"claude-opus-5", "Opus 5", tr("最强通用模型")},
            {"claude-opus-5[1m]", "Opus 5 [1M]", tr("1M 上下文")},
            {"claude-sonnet-5", "Sonnet 5", tr("更快更经济")}};
}

std::vector<AgentModeChoice> AgentModeCatalog::codexFallbackModels() {
    return {{"gpt-6-astra", "GPT-6 Astra", tr("最强通用模型")},
            {"gpt-5.6-sol", "GPT-5.6 Sol", tr("最强通用模型")},
            {"gpt-5.6-terra", "GPT-5.6 Terra", tr("平衡速度与能力")},
            {"gpt-5.6-luna", "GPT-5.6 Luna", tr("最快")}};
}

std::vector<AgentModeChoice> AgentModeCatalog::claudeEfforts() {
    return {choice("low", "低", "最快思考"), choice("medium", "中", "平衡思考深度"),
            choice("high", "高", "更深入推理"), choice("xhigh", "超高", "极高推理"),
            choice("max", "最高", "最高推理")};
}

// Runs from the lightest effort to the heaviest; efforts() removes entries but keeps this order.
std::vector<AgentModeChoice> AgentModeCatalog::codexEfforts() {
    auto list = claudeEfforts();
    list.push_back(choice("ultra", "极限", "最大推理并自动委派任务"));
    return list;
}

// Compares the numeric parts first and the pre-release only when those are equal. It takes text of
// any shape, so the check for a well-formed version belongs to the caller, as in passesGate.
int AgentModeCatalog::compareVersions(std::string_view a, std::string_view b) {
    // Build metadata has to go before the split at '-', because it may contain one: "1.2.6+a-b"
    // would otherwise seem to have the pre-release "b".
    const auto withoutBuild = [](std::string_view v) {
        const auto parts = splitOnce(v, '+');
        return parts.empty() ? std::string(v) : parts.front();
    };
    const std::string x = withoutBuild(a);
    const std::string y = withoutBuild(b);
    const auto core = [](const std::string& v) {
        const auto parts = splitOnce(v, '-');
        std::vector<long long> numbers;
        for (const auto& component : splitAll(parts.empty() ? std::string() : parts.front(), '.'))
            if (const auto n = parseInteger(component))
                numbers.push_back(*n);
        return numbers;
    };
    const auto cx = core(x);
    const auto cy = core(y);
    for (std::size_t i = 0; i < std::max(cx.size(), cy.size()); ++i) {
        // Missing trailing numbers count as zero, so "1.2" and "1.2.0" have equal cores.
        const long long p = i < cx.size() ? cx[i] : 0;
        const long long q = i < cy.size() ? cy[i] : 0;
        // The clamp keeps the sign; a plain cast of a large difference to int could flip it or
        // give zero.
        if (p != q)
            return static_cast<int>(std::clamp<long long>(p - q, -1'000'000'000, 1'000'000'000));
    }
    const auto px = prerelease(x);
    const auto py = prerelease(y);
    // With equal cores, the version without a pre-release is the later one: 1.2.6-beta.1 comes
    // before 1.2.6.
    if (px.empty() != py.empty())
        return px.empty() ? 1 : -1;
    // When one list is the beginning of the other, the longer one wins, so "beta" comes before
    // "beta.1".
    for (std::size_t i = 0; i < std::max(px.size(), py.size()); ++i) {
        if (i >= px.size())
            return -1;
        if (i >= py.size())
            return 1;
        if (const int c = compareIdentifiers(px[i], py[i]); c != 0)
            return c;
    }
    return 0;
}

// For the gate "1.2.6-0", "1.2.5" fails while "1.2.6-beta.1" and "1.2.6" pass, because the numeric
// identifier 0 sorts below "beta". A text such as "dev" fails on its shape and is not compared.
bool AgentModeCatalog::passesGate(const std::optional<std::string>& cliVersion, std::string_view gate) {
    if (!cliVersion)
        return true;
    // The version may come from another computer's metadata: a text longer than any version is
    // refused before it is compared.
    static constexpr std::size_t longestVersion = 256;
    return cliVersion->size() <= longestVersion && isReleaseVersion(*cliVersion) &&
           compareVersions(*cliVersion, gate) >= 0;
}

bool AgentModeCatalog::supportsAuto(const std::optional<std::string>& cliVersion) {
    return passesGate(cliVersion, autoSinceCLIVersion);
}

bool AgentModeCatalog::supportsGuarded(const std::optional<std::string>& cliVersion) {
    return passesGate(cliVersion, guardedSinceCLIVersion);
}

// Modes other than guarded and auto have no minimum version here, so they pass even with a
// malformed version text.
bool AgentModeCatalog::permissionModeSupportedByCli(const std::optional<std::string>& mode,
                                                    const std::optional<std::string>& cliVersion) {
    if (!mode)
        return true;
    if (*mode == "guarded")
        return supportsGuarded(cliVersion);
    if (*mode == "auto")
        return supportsAuto(cliVersion);
    return true;
}

// Picks the strongest default the daemon can serve. For an agent that offers permission modes,
// version 1.2.6 gives "guarded", 1.2.5 gives "auto" and 1.2.0 gives "default", the mode that asks
// at every step. An absent version gives "guarded", since it passes the gate.
std::string AgentModeCatalog::defaultPermissionMode(SyncAgent agent,
                                                    const std::optional<std::string>& cliVersion) {
    if (!AgentCapabilities::isPhoneStartable(agent) || agent == SyncAgent::openclaw ||
        agent == SyncAgent::unknown)
        return "default";
    if (cliVersion && !supportsGuarded(cliVersion)) {
        if (!AgentCapabilities::offersPermissionModes(agent))
            return "default";
        return supportsAuto(cliVersion) ? "auto" : "default";
    }
    return "guarded";
}

bool AgentModeCatalog::offersApprovalChoice(SyncAgent agent) {
    return AgentCapabilities::isPhoneStartable(agent) && agent != SyncAgent::openclaw &&
           agent != SyncAgent::unknown;
}

std::optional<std::string> AgentModeCatalog::guardedMode(SyncAgent agent) {
    if (!offersApprovalChoice(agent))
        return std::nullopt;
    return "guarded";
}

std::string AgentModeCatalog::fullAutoKey(SyncAgent agent) {
    return agent == SyncAgent::claude ? "bypassPermissions" : "yolo";
}

std::vector<std::string> AgentModeCatalog::settingsPermissionKeys(SyncAgent agent) {
    return {"guarded", fullAutoKey(agent), "default"};
}

// An agent kind not given a case of its own ends as unsupported.
AgentModeCatalog::SandboxSupport AgentModeCatalog::sandboxSupport(SyncAgent agent) {
    using Kind = SandboxSupport::Kind;
    switch (agent) {
    case SyncAgent::codex:
        return {Kind::supported, std::nullopt};
    case SyncAgent::claude:
        return {Kind::supported, tr("需要先在电脑上配置沙箱")};
    case SyncAgent::opencode:
    case SyncAgent::hermes:
    case SyncAgent::kimi:
    case SyncAgent::dsh:
        return {Kind::depends, std::nullopt};
    case SyncAgent::openclaw:
    case SyncAgent::unknown:
        break;
    }
    return {Kind::unsupported, std::nullopt};
}

AgentModeCatalog::SandboxSupport
AgentModeCatalog::sandboxSupport(SyncAgent agent, const std::optional<std::string>& cliVersion) {
    auto support = sandboxSupport(agent);
    // canChoose comes first so that an agent without a sandbox stays unsupported, rather than
    // getting a note that promises one after an update.
    if (support.canChoose() && cliVersion && !passesGate(cliVersion, guardedSinceCLIVersion))
        return {SandboxSupport::Kind::cliTooOld, std::nullopt};
    return support;
}

std::vector<AgentModeChoice> AgentModeCatalog::fallbackModels(SyncAgent agent) {
    if (agent == SyncAgent::claude)
        return claudeFallbackModels();
    if (agent == SyncAgent::codex)
        return codexFallbackModels();
    return {};
}

// An agent without a catalog key gets an empty list, not the built-in one. The efforts of a
// reported entry are not carried over; efforts() looks them up in the store by model id.
std::vector<AgentModeChoice> AgentModeCatalog::models(SyncAgent agent, const AgentModelStore& store) {
    const auto key = AgentCapabilities::modelCatalogKey(agent);
    if (!key)
        return {};
    const auto reported = store.models(*key);
    if (!reported)
        return fallbackModels(agent);
    std::vector<AgentModeChoice> out;
    for (const auto& entry : *reported)
        out.push_back({entry.id, entry.name, entry.description});
    return out;
}

std::vector<AgentModeChoice> AgentModeCatalog::claudeModels() {
    return models(SyncAgent::claude, AgentModelStore::shared());
}

std::vector<AgentModeChoice> AgentModeCatalog::codexModels() {
    return models(SyncAgent::codex, AgentModelStore::shared());
}

// Claude gets its full list whatever the model, and agents other than Claude and Codex get none.
// For Codex, the efforts reported for the model come first, then the built-in rules by model id.
std::vector<AgentModeChoice> AgentModeCatalog::efforts(SyncAgent agent,
                                                       const std::optional<std::string>& model,
                                                       const AgentModelStore& store) {
    if (agent == SyncAgent::claude)
        return claudeEfforts();
    if (agent != SyncAgent::codex)
        return {};
    // With no model chosen, only the levels from low to xhigh are offered, the same set that an
    // unrecognised model gets below.
    if (!model)
        return without(codexEfforts(), {"max", "ultra"});
    if (const auto reported = store.models("codex")) {
        for (const auto& entry : *reported) {
            if (entry.id != *model || !entry.efforts || entry.efforts->empty())
                continue;
            auto kept = codexEfforts();
            // Filtering the built-in list, instead of copying the reported keys, keeps the order
            // and the localised names. Reported keys that the built-in list lacks are dropped; if
            // none remain, the rules by model id decide.
            std::erase_if(kept, [&](const AgentModeChoice& c) {
                return std::find(entry.efforts->begin(), entry.efforts->end(), c.key) == entry.efforts->end();
            });
            if (!kept.empty())
                return kept;
            break;
        }
    }
    if (*model == "gpt-6-astra" || *model == "gpt-5.6-sol" || *model == "gpt-5.6-terra")
        return codexEfforts();
    if (*model == "gpt-5.6-luna")
        return without(codexEfforts(), {"ultra"});
    return without(codexEfforts(), {"max", "ultra"});
}

// Keys found in both lists carry the same name in each, so the search order does not affect the
// result. An unknown key is shown as it is.
std::string AgentModeCatalog::permissionDisplayName(std::string_view key) {
    if (auto c = find(claudePermissionModes(), key))
        return c->name;
    if (auto c = find(codexPermissionModes(), key))
        return c->name;
    return std::string(key);
}

// The Codex list contains the Claude one, so the second search matters only for "ultra".
std::string AgentModeCatalog::effortDisplayName(std::string_view key) {
    if (auto c = find(claudeEfforts(), key))
        return c->name;
    if (auto c = find(codexEfforts(), key))
        return c->name;
    return std::string(key);
}

} // namespace zentrova::kit
