/*
 * Builds the table of known agents once per language and answers lookups and id lists from it. A
 * lookup lower-cases the id and scans the rows; an id without a row gets an entry made up on the
 * spot, so resolving always yields something to show. The id lists walk the same rows and keep
 * their order, which makes the position of a row visible to callers. Only translated texts differ
 * between the language tables; ids, commands and flags are the same in both.
 */
#include "kit/Agents/AgentCatalog.hpp"

#include "kit/Agents/AgentCapabilities.hpp"
#include "kit/Agents/VerifiedAgentCommands.hpp"
#include "kit/Localization/KitResources.hpp"
#include "kit/Models/SyncAgent.hpp"
#include "platform/text/Text.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>

namespace zentrova::kit {

namespace {

using Entry = AgentCatalogEntry;
using Launch = AgentCatalogEntry::Launch;
using Stability = AgentCatalogEntry::Stability;

// Passes no language on, so it serves texts made at the moment of a call, such as those in
// custom(). Table rows use the lambda of the same name in makeEntries instead.
std::string tr(std::string_view key) {
    return KitResources::tr(key);
}

// The leading facts of a table row, filled by position in the calls to add. The last two flags are
// easily swapped: auggie's "true, false" means that its launch is verified and its install is not.
struct Row {
    const char* id;
    const char* displayName;
    std::vector<std::string> binaries;
    Stability stability;
    Launch launch;
    bool launchVerified;
    bool installVerified;
};

// Makes all rows for one language. The order of the add calls is the table order, which entry()
// searches and the id lists follow, so moving a row changes what callers list.
std::vector<Entry> makeEntries(domain::ZVLanguage language) {
    // Hides the file-level tr on purpose of the parameter: the finished table is kept under this
    // language, so its texts must not depend on the language in use while it is built.
    const auto tr = [language](std::string_view key) { return KitResources::tr(language, key); };
    const auto script = [&](const std::string& command, const std::string& docs) {
        return Entry::Install{tr("官方安装脚本"), command, docs};
    };
    std::vector<Entry> rows;
    // Turns one row's arguments into an entry. Empty strings stand for absent texts and links, and
    // the notes arrive as keys to be translated here, whereas titles in the install list are
    // already final.
    const auto add = [&](Row row, std::vector<Entry::Install> installs, const char* installNote,
                         const char* loginCommand, const char* loginNote, std::string docsUrl,
                         const char* note, std::string loginSourceUrl = {}) {
        Entry e;
        e.id = row.id;
        e.displayName = row.displayName;
        e.binaries = std::move(row.binaries);
        e.stability = row.stability;
        e.launch = std::move(row.launch);
        e.launchVerified = row.launchVerified;
        e.installVerified = row.installVerified;
        e.installs = std::move(installs);
        // An empty note stays empty and is not looked up as a key; the login note below is treated
        // alike.
        e.installNote = *installNote ? tr(installNote) : std::string();
        e.loginCommand = loginCommand;
        e.loginNote = *loginNote ? tr(loginNote) : std::string();
        // Must run before docsUrl is moved from on the next line, or the fallback would copy a
        // string already emptied. Only devin passes a login page of its own; the other rows share
        // their docs page.
        e.loginSourceUrl = loginSourceUrl.empty() ? docsUrl : std::move(loginSourceUrl);
        e.docsUrl = std::move(docsUrl);
        e.note = tr(note);
        rows.push_back(std::move(e));
    };
    const auto npm = [](const char* command, const std::string& docs) {
        return Entry::Install{"npm", command, docs};
    };
    const auto brew = [](const char* command, const std::string& docs) {
        return Entry::Install{"Homebrew", command, docs};
    };

    // The rows from here to agy list no install method and no install note; they carry just a
    // login command and a docs page.
    add({"claude", "Claude Code", {"claude"}, Stability::stable, Launch::native(), true, true}, {}, "",
        "claude", "", "https://docs.anthropic.com/en/docs/claude-code/setup", "内置主链路。");
    add({"codex", "Codex", {"codex"}, Stability::stable, Launch::native(), true, true}, {}, "", "codex login",
        "", "https://github.com/openai/codex", "内置主链路。");
    add({"opencode",
         "OpenCode",
         {"opencode"},
         Stability::stable,
         Launch::acp("opencode", {"acp"}),
         true,
         true},
        {}, "", "opencode auth login", "", "https://opencode.ai/docs", "通过通用 ACP 适配器启动。");
    // The launch is ACP, yet AgentCatalogEntry::resumeMode names dsh explicitly and gives it the
    // native mode, so the launch kind alone does not tell how it resumes.
    add({"dsh",
         "DeepSeek Harness",
         {"dsh"},
         Stability::stable,
         Launch::acp("dsh", {"--profile", "acp"}),
         true,
         true},
        {}, "", "dsh web", "", "https://github.com/deepseek-ai/dsh#run", "通过 ACP 启动，支持会话恢复。");
    add({"hermes",
         "Hermes Agent",
         {"hermes"},
         Stability::experimental,
         Launch::acp("hermes", {"acp"}),
         true,
         true},
        {}, "", "hermes setup --portal", "",
        "https://hermes-agent.nousresearch.com/docs/getting-started/installation",
        "通过通用 ACP 适配器启动。");
    add({"openclaw", "OpenClaw", {"openclaw"}, Stability::experimental, Launch::native(), true, true}, {}, "",
        "openclaw onboard --install-daemon", "", "https://docs.openclaw.ai/install", "内置运行器。");
    // A native launch here, though cliReopensACPFlavor and resumeMode both treat this id as ACP by
    // name. Renaming it would silently drop those exceptions.
    add({"gemini", "Gemini CLI", {"gemini"}, Stability::experimental, Launch::native(), true, true}, {}, "",
        "gemini", "", "https://github.com/google-gemini/gemini-cli", "内置运行器。");
    add({"agy", "Antigravity", {"agy"}, Stability::experimental, Launch::native(), true, true}, {}, "", "agy",
        "", "https://antigravity.google/docs/cli", "内置运行器。");

    const std::string auggieDocs = "https://docs.augmentcode.com/cli/overview";
    add({"auggie",
         "Auggie",
         {"auggie"},
         Stability::experimental,
         Launch::acp("auggie", {"--acp"}),
         true,
         false},
        {npm("npm install -g @augmentcode/auggie", auggieDocs)},
        "Auggie（Augment）通过 npm 分发，需要 Augment 账号。", "auggie login", "在浏览器登录 Augment 账号。",
        auggieDocs, "通过通用 ACP 适配器启动（auggie --acp）。");
    const std::string qwenDocs = "https://github.com/QwenLM/qwen-code";
    add({"qwen", "Qwen Code", {"qwen"}, Stability::experimental, Launch::acp("qwen", {"--acp"}), true, true},
        {npm("npm install -g @qwen-code/qwen-code@latest", qwenDocs),
         brew("brew install qwen-code", qwenDocs)},
        "官方提供 npm、Homebrew 与独立安装脚本；这里使用 npm（Node.js 22+）。", "qwen",
        "启动后按提示配置模型提供商的 API key。", qwenDocs, "通过通用 ACP 适配器启动（qwen --acp）。");
    const std::string kimiDocs = "https://www.kimi.com/code/docs/getting-started";
    add({"kimi", "Kimi Code", {"kimi"}, Stability::experimental, Launch::acp("kimi", {"acp"}), false, true},
        {script("curl -fsSL https://code.kimi.com/install.sh | bash", kimiDocs),
         npm("npm install -g @moonshot-ai/kimi-code", kimiDocs)},
        "官方提供安装脚本，也可使用 npm（Node.js 22.19+）。", "kimi login",
        "运行 kimi login，按设备码完成登录。", kimiDocs, "通过通用 ACP 适配器启动（kimi acp）。");
    const std::string kiloDocs = "https://kilo.ai/docs/cli";
    add({"kilo", "Kilo Code", {"kilo"}, Stability::experimental, Launch::acp("kilo", {"acp"}), true, true},
        {npm("npm install -g @kilocode/cli", kiloDocs)}, "Kilo Code CLI 通过 npm 分发。", "kilo",
        "启动后在界面里连接 Kilo 账号或模型提供商。", kiloDocs, "通过通用 ACP 适配器启动（kilo acp）。");
    const std::string kiroDocs = "https://kiro.dev/docs/cli/";
    // The id and the program name differ: lookups use "kiro", while detection and launch use
    // "kiro-cli".
    add({"kiro", "Kiro", {"kiro-cli"}, Stability::experimental, Launch::acp("kiro-cli", {"acp"}), true, true},
        {script("curl -fsSL https://cli.kiro.dev/install | bash", kiroDocs)},
        "官方安装脚本会装到用户目录；官方说明不支持 Homebrew。", "kiro-cli",
        "首次启动按提示在浏览器登录 Kiro / AWS 账号。", kiroDocs,
        "通过通用 ACP 适配器启动（kiro-cli acp）。");
    const std::string devinDocs = "https://docs.devin.ai/cli";
    add({"devin", "Devin", {"devin"}, Stability::experimental, Launch::acp("devin", {"acp"}), true, true},
        {script("curl -fsSL https://cli.devin.ai/install.sh | bash", devinDocs),
         brew("brew install --cask devin-cli", devinDocs)},
        "Devin 本地命令行官方提供安装脚本与 Homebrew cask。", "devin auth login", "在浏览器完成登录。",
        devinDocs, "通过通用 ACP 适配器启动（devin acp）。", "https://docs.devin.ai/cli/acp");
    // The vendor's install-script address is not listed: until it is confirmed, npm is the only method.
    const std::string piDocs = "https://github.com/badlogic/pi-mono/tree/main/packages/coding-agent";
    // The only row with an unsupported launch. Its reason is translated here because
    // AgentCatalogEntry::unsupportedReason returns the stored text as it is.
    add({"pi",
         "Pi",
         {"pi"},
         Stability::experimental,
         Launch::unsupported(tr("Pi 使用自己的 RPC 协议（pi --mode rpc），不是 ACP；暂不支持从手机启动。")),
         false,
         true},
        {npm("npm install -g --ignore-scripts @earendil-works/pi-coding-agent", piDocs)},
        "当前只支持检测与安装，不能从手机启动。", "pi",
        "启动后用 /login 登录订阅，或在终端环境变量里放 API key。", piDocs,
        "仅检测与安装；RPC 协议不是 ACP，暂不能启动。");
    const std::string copilotDocs = "https://docs.github.com/en/copilot/how-tos/set-up/install-copilot-cli";
    add({"copilot",
         "GitHub Copilot",
         {"copilot"},
         Stability::experimental,
         Launch::acp("copilot", {"--acp"}),
         true,
         true},
        {script("curl -fsSL https://gh.io/copilot-install | bash", copilotDocs),
         npm("npm install -g @github/copilot", copilotDocs),
         brew("brew install --cask copilot-cli", copilotDocs)},
        "官方提供安装脚本、npm（Node.js 22+）与 Homebrew cask。", "copilot",
        "启动后输入 /login，用 GitHub 账号登录（需要 Copilot 订阅）。", copilotDocs,
        "通过通用 ACP 适配器启动（copilot --acp）。");
    const std::string cursorDocs = "https://cursor.com/docs/cli/installation";
    // Two program names are listed, but the launch command is "agent" alone.
    add({"cursor",
         "Cursor",
         {"agent", "cursor-agent"},
         Stability::experimental,
         Launch::acp("agent", {"acp"}),
         true,
         true},
        {script("curl https://cursor.com/install -fsS | bash", cursorDocs)},
        "命令名是 agent（旧版叫 cursor-agent，两个都会检测）。", "agent login", "在浏览器登录 Cursor 账号。",
        cursorDocs, "通过通用 ACP 适配器启动（agent acp）。");
    const std::string grokDocs = "https://docs.x.ai/docs/grok-build";
    // The arguments keep this order in launchArgv, giving grok --no-auto-update agent stdio, so
    // the option stays ahead of the subcommand.
    add({"grok",
         "Grok Build",
         {"grok"},
         Stability::experimental,
         Launch::acp("grok", {"--no-auto-update", "agent", "stdio"}),
         false,
         false},
        {script("curl -fsSL https://x.ai/cli/install.sh | bash", grokDocs)},
        "xAI 内测产品；官方页本次未能打开，命令来自第三方指南，未核对。", "grok",
        "首次启动会打开浏览器登录 xAI 账号。", grokDocs,
        "通过通用 ACP 适配器启动（grok agent stdio）；启动方式未经官方文档核对。");
    // No install method until the vendor's install-script address is confirmed.
    add({"fx", "FX", {"fx"}, Stability::experimental, Launch::acp("fx", {"acp"}), false, true}, {},
        "FX 是实验性的智能体命令行。", "fx", "按首次启动提示配置模型提供商。", "",
        "通过通用 ACP 适配器启动（fx acp）；启动方式未经官方文档核对。");
    const std::string droidDocs = "https://docs.factory.ai/cli/getting-started/quickstart";
    // Each word is an argument of its own: launchArgv yields four elements, droid, exec,
    // --output-format and acp, with no shell to split them.
    add({"droid",
         "Factory Droid",
         {"droid"},
         Stability::experimental,
         Launch::acp("droid", {"exec", "--output-format", "acp"}),
         true,
         false},
        {Entry::Install{tr("官方安装脚本"), "curl -fsSL https://app.factory.ai/cli | sh", droidDocs},
         brew("brew install --cask droid", droidDocs)},
        "安装命令文本来自第三方转述，未在官方页逐字核对。", "droid",
        "首次启动按提示在浏览器登录 Factory 账号。", droidDocs,
        "通过通用 ACP 适配器启动（droid exec --output-format acp）。");
    const std::string codebuddyDocs = "https://www.codebuddy.ai/docs/cli/overview";
    add({"codebuddy",
         "CodeBuddy Code",
         {"codebuddy"},
         Stability::experimental,
         Launch::acp("codebuddy", {"--acp"}),
         true,
         true},
        {npm("npm install -g @tencent-ai/codebuddy-code", codebuddyDocs)},
        "腾讯 CodeBuddy Code 通过 npm 分发，需要 Node.js 18+。", "codebuddy",
        "首次启动按提示登录腾讯云账号。", codebuddyDocs, "通过通用 ACP 适配器启动（codebuddy --acp）。");
    return rows;
}

} // namespace

const std::vector<AgentCatalogEntry>& AgentCatalog::entries(domain::ZVLanguage language) {
    // Built once per language and kept for the run, so references stay valid.
    static std::array<std::once_flag, 2> once;
    static std::array<std::unique_ptr<const std::vector<AgentCatalogEntry>>, 2> tables;
    // The language's numeric value selects the slot in both arrays. They hold two, so a further
    // language needs both enlarged together.
    const auto index = static_cast<std::size_t>(language.value());
    // Threads that ask at the same time wait for one build and then read the same table. If the
    // build throws, the flag stays unset and the next call tries again. A flag per language builds
    // a table only when it is first asked for.
    std::call_once(once[index], [&] {
        tables[index] = std::make_unique<const std::vector<AgentCatalogEntry>>(makeEntries(language));
    });
    return *tables[index];
}

// The language is resolved anew at each call, so a later call may return the other table;
// references to the earlier one remain valid.
const std::vector<AgentCatalogEntry>& AgentCatalog::entries() {
    return entries(domain::ZVLanguage::resolved());
}

// Returns a copy of the row, not a reference. "Codex" is lower-cased to "codex" and finds that
// row, while an id such as "custom:foo" matches none and gives nothing.
std::optional<AgentCatalogEntry> AgentCatalog::entry(std::string_view id) {
    const std::string key = platform::text::lowercased(id);
    for (const auto& row : entries())
        if (row.id == key)
            return row;
    return std::nullopt;
}

// Keeps the id exactly as given and uses the part after the prefix as both name and program:
// "custom:foo" gives the id "custom:foo", the name "foo" and the binary "foo". An id without the
// prefix serves whole as its own name. A bare "custom:" leaves no name, so a translated generic
// one is shown.
AgentCatalogEntry AgentCatalog::custom(std::string_view id) {
    const std::string name(id.starts_with(customPrefix) ? id.substr(customPrefix.size()) : id);
    AgentCatalogEntry e;
    e.id = std::string(id);
    e.displayName = name.empty() ? tr("自定义智能体") : name;
    e.binaries = {name};
    e.stability = Stability::experimental;
    e.launch = Launch::custom();
    e.note = tr("自定义后端：按它自己的官方文档安装。");
    return e;
}

AgentCatalogEntry AgentCatalog::resolve(std::string_view id) {
    if (auto row = entry(id))
        return *row;
    return custom(id);
}

// A recognised sync kind takes its name from AgentCapabilities. The unknown kind is passed over
// because its name there is a generic word; the table or the custom entry can give the agent's own
// name.
std::string AgentCatalog::displayName(std::string_view id) {
    if (const auto kind = syncAgent(id); kind && *kind != SyncAgent::unknown)
        return AgentCapabilities::displayName(*kind);
    return resolve(id).displayName;
}

std::vector<std::string> AgentCatalog::phoneStartableIDs() {
    std::vector<std::string> ids;
    for (const auto& row : entries())
        if (row.isPhoneStartable())
            ids.push_back(row.id);
    return ids;
}

// Joins two sources without repeats. A kind's wire name must equal its table id, since the
// comparison is by text: were they to differ, the same agent would be listed twice.
std::vector<std::string> AgentCatalog::phoneStartableOrderedIDs() {
    std::vector<std::string> ids;
    for (SyncAgent kind : AgentCapabilities::phoneStartable())
        ids.emplace_back(syncAgentWire.name(kind));
    // The list is a temporary that lives until the loop ends, so its strings can be moved out.
    for (auto& id : phoneStartableIDs())
        if (std::find(ids.begin(), ids.end(), id) == ids.end())
            ids.push_back(std::move(id));
    return ids;
}

std::vector<std::string> AgentCatalog::oneClickInstallIDs() {
    std::vector<std::string> ids;
    for (const auto& row : entries())
        if (VerifiedAgentCommands::setup(platform::text::lowercased(row.id)))
            ids.push_back(row.id);
    return ids;
}

// Answers for custom ids and gemini before looking at the table: the former have no row and the
// latter's row has a native launch, so both would otherwise give false. Other ids follow their
// row, as opencode gives true and openclaw false.
bool AgentCatalog::cliReopensACPFlavor(std::string_view id) {
    if (id.starts_with(customPrefix) || id == "gemini")
        return true;
    const auto row = entry(id);
    return row && row->launch.kind == Launch::Kind::acp;
}

} // namespace zentrova::kit
