/*
 * markdown() gathers the document as a list of lines: title, facts, a rule, then whatever Renderer
 * appends for each item through the renderPayload overload of its payload type. Blocks bring their
 * own spacing as empty lines, and the lines are joined only once the surplus ones at the end are
 * gone. Nothing here masks secrets or paths, so that has to happen to the items beforehand if it
 * is wanted. writeTemporaryFile takes finished text and names the file through suggestedFileName;
 * it does not render.
 */
#include "kit/Messages/SessionMarkdownExporter.hpp"

#include "kit/Localization/KitResources.hpp"
#include "kit/Messages/ByteCountText.hpp"
#include "platform/Files.hpp"
#include "platform/text/DateFormat.hpp"
#include "platform/text/Text.hpp"

#include <algorithm>
#include <cstdlib>

namespace zentrova::kit {

namespace text = platform::text;

namespace {

using Lines = std::vector<std::string>;

// The renderer of one document: its language and its tool-output limit.
struct Renderer {
    domain::ZVLanguage language;
    // Counted in characters, with 0 meaning no limit; markdown() raises negative values to 0
    // before they get here.
    std::int64_t limit;

    std::string tr(std::string_view key, const std::vector<TextArgument>& arguments = {}) const {
        return KitResources::tr(language, key, arguments);
    }

    // The cut text is followed by a line giving the original length: with a limit of 2000, a text
    // of 2500 characters becomes its first 2000, a line feed and a note that names 2500. A text of
    // exactly 2000 is left whole.
    std::string limited(std::string_view value) const {
        if (limit <= 0)
            return std::string(value);
        const auto count = text::characterCount(value);
        if (count <= static_cast<std::uint64_t>(limit))
            return std::string(value);
        return text::prefixCharacters(value, static_cast<std::size_t>(limit)) + "\n" +
               tr("…（已截断，原文 %lld 字符）", {static_cast<std::int64_t>(count)});
    }

    // The limited text between fences one backtick longer than its longest run, at least three.
    std::string fenced(std::string_view value) const {
        // Cutting comes before measuring, so the fence is fitted to the text that is really
        // written, note included.
        const std::string body = limited(value);
        std::size_t longest = 0;
        std::size_t run = 0;
        for (char c : body) {
            // Any other character resets the run, so only adjacent backticks count. A longest run
            // of 4 gives a fence of 5, while runs of 0 to 2 give the minimum of 3. A shorter fence
            // could be closed by the body itself.
            run = c == '`' ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        const std::string fence(std::max<std::size_t>(3, longest + 1), '`');
        return fence + "\n" + body + "\n" + fence;
    }

    // Prefers the title, then the tool's name, then a generic word, so a heading is never left
    // without a label. A completed call shows the bare label; the other states add a suffix.
    std::string toolHeading(const ChatItem::ToolCall& call) const {
        const std::string label = !call.title.empty()  ? call.title
                                  : !call.name.empty() ? call.name
                                                       : tr("工具");
        switch (call.status) {
        case ToolCallStatus::running:
            return tr("%@（运行中）", {label});
        case ToolCallStatus::completed:
            return label;
        case ToolCallStatus::error:
            return tr("%@（失败）", {label});
        case ToolCallStatus::unfinished:
            return tr("%@（已停止）", {label});
        }
        return label;
    }

    // A non-empty failure reason wins over the send state, whatever that state is.
    std::string sendStatus(const ChatItem::UserText& message) const {
        if (message.failureReason && !message.failureReason->empty())
            return tr("失败：%@", {*message.failureReason});
        switch (message.sendState) {
        case MessageSendState::sending:
            return tr("发送中");
        case MessageSendState::delivered:
            return tr("已送达");
        case MessageSendState::failed:
            return tr("失败");
        case MessageSendState::resent:
            return tr("已补发");
        }
        return {};
    }

    std::string approvalState(ApprovalState state) const {
        switch (state) {
        case ApprovalState::pending:
            return tr("待处理");
        case ApprovalState::approved:
            return tr("已允许");
        case ApprovalState::denied:
            return tr("已拒绝");
        case ApprovalState::canceled:
            return tr("已取消");
        }
        return {};
    }

    // The event's own text wins over the standard wording for its kind. A service event without
    // text yields an empty string, which makes the Event overload write nothing.
    std::string eventText(const ChatItem::Event& event) const {
        if (!event.text.empty())
            return event.text;
        switch (event.kind) {
        case ChatEventKind::turnStart:
            return tr("开始处理");
        case ChatEventKind::turnEnd:
            return tr("处理完成");
        case ChatEventKind::stopped:
            return tr("已中断");
        case ChatEventKind::service:
            return {};
        }
        return {};
    }

    std::string bytes(std::int64_t size) const { return ByteCountText::file(size, language); }

    void render(const ChatItem& item, Lines& lines) const {
        // Overload resolution picks the block, so each type the payload variant can hold needs a
        // renderPayload overload that accepts it, or this line fails to compile.
        std::visit([&](const auto& payload) { renderPayload(payload, lines); }, item.payload());
    }

    void renderPayload(const ChatItem::UserText& message, Lines& lines) const {
        lines.insert(lines.end(), {tr("## 用户"), "", message.text});
        // The status line appears only while sending, after a failure or when a reason is present;
        // a plain delivered or resent message shows none.
        if (message.sendState == MessageSendState::sending || message.sendState == MessageSendState::failed ||
            message.failureReason)
            lines.insert(lines.end(), {"", tr("> 发送状态：%@", {sendStatus(message)})});
        lines.emplace_back();
    }
    void renderPayload(const ChatItem::AgentText& message, Lines& lines) const {
        lines.insert(lines.end(), {message.isThinking ? tr("## 思考") : tr("## 助手"), "", message.text, ""});
    }
    void renderPayload(const ChatItem::Plan& plan, Lines& lines) const {
        lines.insert(lines.end(), {tr("## 计划"), ""});
        if (plan.explanation && !plan.explanation->empty())
            lines.insert(lines.end(), {*plan.explanation, ""});
        // Only completed entries get a ticked box; every other status is shown as open.
        for (const auto& entry : plan.entries)
            lines.push_back((entry.status == PlanEntry::Status::completed ? "- [x] " : "- [ ] ") +
                            entry.content);
        lines.emplace_back();
    }
    void renderPayload(const ChatItem::ToolCall& call, Lines& lines) const {
        lines.insert(lines.end(), {tr("## 工具：%@", {toolHeading(call)}), ""});
        if (!call.argsSummary.empty())
            lines.insert(lines.end(), {call.argsSummary, ""});
        // Uses the preview and leaves resultRaw out of the document. An empty preview is treated
        // like a missing one, so no empty fence is written.
        if (call.resultPreview && !call.resultPreview->empty())
            lines.insert(lines.end(), {tr("**结果**"), "", fenced(*call.resultPreview), ""});
        for (const auto& edit : call.fileEdits) {
            lines.push_back(tr("- 文件：`%@`（+%lld −%lld）", {edit.path, edit.added, edit.removed}));
            if (edit.diff && !edit.diff->empty())
                lines.insert(lines.end(), {"", fenced(*edit.diff), ""});
        }
    }
    void renderPayload(const ChatItem::Attachment& attachment, Lines& lines) const {
        lines.insert(lines.end(), {tr("- 附件：%@（%@）", {attachment.name, bytes(attachment.size)}), ""});
    }
    void renderPayload(const ChatItem::IncomingFileItem& item, Lines& lines) const {
        lines.push_back(tr("- 文件：%@（%@）", {item.file.name, bytes(item.file.size)}));
        // The blank line ahead of the note separates the quote from the list item above it.
        if (item.file.note && !item.file.note->empty())
            lines.insert(lines.end(), {"", "> " + *item.file.note});
        lines.emplace_back();
    }
    void renderPayload(const ChatItem::PreviewProposalItem& item, Lines& lines) const {
        lines.insert(lines.end(), {tr("- 预览：%@", {item.proposal.title}), ""});
    }
    void renderPayload(const ChatItem::ApprovalRequest& request, Lines& lines) const {
        lines.insert(lines.end(), {tr("### 审批：%@", {request.tool}), "",
                                   tr("状态：%@", {approvalState(request.state)})});
        if (!request.argsSummary.empty())
            lines.insert(lines.end(), {"", request.argsSummary});
        lines.emplace_back();
    }
    void renderPayload(const ChatItem::Event& event, Lines& lines) const {
        const std::string shown = eventText(event);
        if (!shown.empty())
            lines.insert(lines.end(), {"> " + shown, ""});
    }
    void renderPayload(const ChatItem::Harness& harness, Lines& lines) const {
        lines.insert(lines.end(), {"> " + harness.row.title, ""});
    }
    void renderPayload(const ChatItem::SlashCommand& command, Lines& lines) const {
        // The present parts joined by one space; an empty part still takes its place.
        std::string invocation = command.command.value_or("");
        // The space depends on the command being present, not on its being non-empty: "/run" with
        // "x" gives "/run x", and arguments alone give just "x".
        if (command.args)
            invocation += (command.command ? " " : "") + *command.args;
        lines.insert(lines.end(), {tr("### 命令 `%@`", {invocation}), ""});
        if (command.output && !command.output->empty()) {
            lines.push_back(fenced(*command.output));
            // This flag travels with the item and says the output was cut before it got here; it
            // is independent of the note that limited() may add inside the fence.
            if (command.truncated)
                lines.insert(lines.end(), {"", tr("> 输出过长，已截断")});
            lines.emplace_back();
        }
    }
    // Adds no lines, yet the overload is needed for the visit to compile. A transcript made up
    // only of snapshots therefore gets the placeholder for an empty one.
    void renderPayload(const ChatItem::TerminalSnapshot&, Lines&) const {}
    void renderPayload(const ChatItem::Undecryptable&, Lines& lines) const {
        lines.insert(lines.end(), {tr("> （有 1 条消息无法解密）"), ""});
    }
    void renderPayload(const ChatItem::Unknown& unknown, Lines& lines) const {
        lines.insert(lines.end(), {tr("> （未支持的消息：%@）", {unknown.rawType}), ""});
    }
};

// The characters are all ASCII, so a bytewise test cannot hit the inside of a multi-byte UTF-8
// character.
bool isFileNameSeparator(char c) {
    return std::string_view("/\\:*?\"<>|\n\r\t").find(c) != std::string_view::npos;
}

} // namespace

std::string SessionMarkdownExporter::markdown(const SessionMarkdownHeader& header,
                                              const std::vector<ChatItem>& items,
                                              std::int64_t maxToolOutputLength, domain::ZVLanguage language) {
    const Renderer renderer{language, std::max<std::int64_t>(maxToolOutputLength, 0)};
    Lines lines;
    // The trimmed copy only decides whether the title is blank; any other title is written as it
    // was given.
    const bool blankTitle = text::trim(header.title, text::isSpaceOrNewline).empty();
    lines.push_back("# " + (blankTitle ? renderer.tr("会话") : header.title));
    lines.emplace_back();

    bool anyFact = false;
    // Skips missing and empty values alike and records whether a line was written, so the blank
    // line after the facts appears only if there are some.
    const auto fact = [&](std::string_view key, const std::optional<std::string>& value) {
        if (!value || value->empty())
            return;
        lines.push_back(renderer.tr(key, {*value}));
        anyFact = true;
    };
    fact("- 智能体：%@", header.agentName);
    fact("- 电脑：%@", header.computer);
    fact("- 项目：%@", header.project);
    if (header.startedAt) {
        // The fixed pattern, Gregorian calendar and en_US_POSIX locale keep the date in one form
        // whatever the user's regional settings; only the time zone comes from the header.
        const text::DateFormat format(text::DateFormat::usePattern, "yyyy-MM-dd HH:mm", "gregorian",
                                      header.timeZone, "en_US_POSIX");
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(header.startedAt->time_since_epoch());
        fact("- 开始时间：%@", format.format(ms.count()));
    }
    if (anyFact)
        lines.emplace_back();
    lines.insert(lines.end(), {"---", ""});

    // Compares line counts rather than testing items for emptiness, because some items render to
    // nothing and the placeholder is wanted then too.
    const std::size_t bodyStart = lines.size();
    for (const auto& item : items)
        renderer.render(item, lines);
    if (lines.size() == bodyStart)
        lines.push_back(renderer.tr("> 暂无消息"));
    // Drops the spacing left after the last block. The title line is never empty, so the loop
    // stops there at the latest.
    while (!lines.empty() && lines.back().empty())
        lines.pop_back();

    std::string document;
    for (const auto& line : lines) {
        document += line;
        document += '\n';
    }
    return document;
}

// The order matters: separators become "-" before the ends are stripped, so those at the edges
// vanish while inner ones stay. "/tmp: a?" turns into "-tmp- a-", then "tmp- a", and is returned
// as "tmp- a.md".
std::string SessionMarkdownExporter::suggestedFileName(std::string_view title, domain::ZVLanguage language) {
    std::string name = text::trim(title, text::isSpaceOrNewline);
    std::replace_if(name.begin(), name.end(), isFileNameSeparator, '-');
    const auto trimmable = [](char c) { return c == '-' || c == '.' || c == ' '; };
    const auto first = std::find_if_not(name.begin(), name.end(), trimmable);
    // base() turns the reverse iterator into the position just past the last character to keep.
    const auto last = std::find_if_not(name.rbegin(), name.rend(), trimmable).base();
    // For a name such as "..." the search from the front stops at the end and the one from the
    // back at the beginning; the test keeps that reversed range away from the string constructor,
    // and the name falls back to the default word.
    name = first < last ? std::string(first, last) : std::string();
    name = text::prefixCharacters(name, 60);
    if (name.empty())
        name = KitResources::tr(language, "会话");
    return name + ".md";
}

std::filesystem::path
SessionMarkdownExporter::writeTemporaryFile(std::string_view markdown, std::string_view title,
                                            const std::optional<std::filesystem::path>& directory) {
    std::filesystem::path folder;
    if (directory) {
        folder = *directory;
    } else {
        const char* tmp = std::getenv("TMPDIR");
        // Only an absolute TMPDIR is accepted; an unset, empty or relative one leads to /tmp, so
        // the file never lands relative to the working directory.
        folder = tmp != nullptr && tmp[0] == '/' ? std::filesystem::path(tmp) : std::filesystem::path("/tmp");
    }
    // The same title gives the same path, so a second export into the same folder replaces the
    // first.
    const auto target = folder / suggestedFileName(title);
    platform::Files::writeAtomically(target, markdown);
    return target;
}

} // namespace zentrova::kit
