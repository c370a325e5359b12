/*
 * Draws the send-files page from a data snapshot and a set of callbacks. From top to bottom come
 * the drop zone, rejected files, staged files with their send button, recent sends, received files
 * and the notification switch. Colours are chosen once per drawing and handed down to the
 * sections. Clicks go out through the callbacks, and the page shows their effect only when it is
 * built again with new data. The one state it changes itself is whether the inbox list is
 * unfolded.
 */
#include "app/UI/SendFiles/MenuBarSendFilesPage.hpp"

#include "app/Localization/AppResources.hpp"
#include "app/Localization/AppWordings.hpp"
#include "app/UI/Kit/MBCard.hpp"
#include "app/UI/Kit/MBGroupLabel.hpp"
#include "app/UI/Kit/MBPageHeader.hpp"
#include "app/UI/Kit/MBPillButton.hpp"
#include "app/UI/Kit/MBToggleRow.hpp"
#include "platform/ui/Views.hpp"

#include <algorithm>
#include <cmath>

namespace zentrova::app {

using namespace ui;
using Tone = SendStatusLine::Tone;

namespace {

std::string tr(std::string_view key) {
    return AppResources::tr(key);
}

// The unlimited maximum lets a view take the whole width on offer; the alignment then places the
// content inside it, at the leading edge unless told otherwise.
FlexFrame fullWidth(Alignment alignment = Alignment::leading()) {
    FlexFrame f;
    f.maxWidth = infinity;
    f.alignment = alignment;
    return f;
}

Node textButton(std::string title, Action action, double size, Color color, bool semibold = false) {
    return Button(std::move(action),
                  Text(std::move(title))
                      .font(size, semibold ? FontWeight::semibold : FontWeight::regular)
                      .foreground(color),
                  ButtonStyle::borderless);
}

} // namespace

// The values are positional, so both lists must keep the order of the struct's members; two
// swapped entries would still compile.
MenuBarSendFilesPage::Colors MenuBarSendFilesPage::colors(ColorScheme scheme) {
    if (scheme == ColorScheme::dark)
        return {Color::rgb(0.95, 0.95, 0.97), Color::rgb(0.62, 0.62, 0.66),
                Color::rgb(0.43, 0.55, 1.0),  Color::rgb(0.88, 0.63, 0.29),
                Color::rgb(0.36, 0.77, 0.54), Color::rgb(1.0, 0.42, 0.42),
                Color::white(0.08),           Color::white(0.12)};
    return {Color::rgb(0.11, 0.11, 0.12),    Color::rgb(0.43, 0.43, 0.45), Color::rgb(0.29, 0.41, 0.886),
            Color::rgb(0.647, 0.392, 0.063), Color::rgb(0.18, 0.49, 0.31), Color::rgb(0.86, 0.20, 0.20),
            Color::rgb(0.945, 0.949, 0.961), Color::rgb(0.89, 0.90, 0.92)};
}

Color MenuBarSendFilesPage::color(Tone tone, const Colors& c) {
    switch (tone) {
    case Tone::neutral:
        return c.secondaryText;
    case Tone::progress:
        return c.accent;
    case Tone::ok:
        return c.success;
    case Tone::fail:
        return c.failure;
    }
    // Reached only by a value outside the four tones, which is drawn as neutral.
    return c.secondaryText;
}

// Returns the rows to draw now, in the order of the data. The size is compared before the slice is
// taken, so the end iterator cannot run past a short list.
std::vector<MenuBarInboxRow> MenuBarSendFilesPage::shownInbox() const {
    if (showAllInbox.get() || data.inbox.size() <= foldedInboxRows)
        return data.inbox;
    return {data.inbox.begin(), data.inbox.begin() + static_cast<std::ptrdiff_t>(foldedInboxRows)};
}

Node MenuBarSendFilesPage::body(const Environment&) const {
    const auto c = colors(scheme);
    const MenuBarPalette palette{scheme == ColorScheme::dark};
    std::vector<Node> children;
    children.push_back(Node(MBPageHeader{tr("发送文件到手机"), palette, onBack}));
    children.push_back(dropZone(c));
    // Rejections are bare texts without an id, so the position supplies one. Two equal texts still
    // get different ids.
    for (std::size_t i = 0; i < data.rejections.size(); ++i)
        children.push_back(Text(data.rejections[i])
                               .font(11)
                               .foreground(c.warning)
                               .fixedSize(false, true)
                               .frame(fullWidth())
                               .id("rejection-" + std::to_string(i)));
    // One button dismisses the rejections together, so it stands once below them.
    if (!data.rejections.empty())
        children.push_back(
            textButton(tr("知道了"), actions.dismissRejections, 11, c.secondaryText).frame(fullWidth()));
    // The files chosen and not yet sent stand above the pill that sends them; "最近发送" lists only
    // what went on its way (queued, sending, delivered, failed or cancelled).
    for (const auto& row : data.rows)
        if (row.isStaged)
            children.push_back(sendRow(row, c).id(row.id));
    // The count comes from the snapshot's own field, not from the rows drawn above. At 0 the
    // button is left out rather than disabled.
    if (data.stagedCount >= 1) {
        MBPillButton pill;
        pill.title =
            AppWordings::counted("发送 %lld 个文件到手机", static_cast<std::int64_t>(data.stagedCount));
        pill.systemImage = "paperplane.fill";
        pill.tint = Color::white();
        pill.fill = c.accent;
        pill.id = "send-staged";
        pill.action = actions.sendStaged;
        children.push_back(Node(pill));
    }
    children.push_back(recentSection(c, palette));
    children.push_back(inboxSection(c, palette));
    return VStack(HorizontalAlignment::center, 10, std::move(children)).accessibilityIdentifier(identifier);
}

// The whole zone is a single button that opens the file choice. Its height is a minimum, so longer
// translated texts can make it grow.
Node MenuBarSendFilesPage::dropZone(const Colors& c) const {
    FlexFrame frame = fullWidth(Alignment::center());
    frame.minHeight = 108;
    // Background and outline are applied after the frame, so they cover the full zone and not just
    // the text. The symbol is hidden from accessibility because the button carries its own label.
    auto label = VStack(HorizontalAlignment::center, 8,
                        {Symbol("square.and.arrow.up").font(20).foreground(c.accent).accessibilityHidden(),
                         Text(tr("把文件拖到这里，或点击选择")).font(12).foreground(c.primaryText),
                         Text(data.limitText).font(10).foreground(c.secondaryText)})
                     .frame(frame)
                     .background(RoundedRectangle(16).fill(c.accent.opacity(0.07)))
                     .overlay(RoundedRectangle(16).stroke(c.accent.opacity(0.32), 1.2));
    return Button(actions.choose, std::move(label), ButtonStyle::borderless)
        .accessibilityLabel(tr("选择文件"))
        .accessibilityHint(tr("也可以把文件拖到这里"))
        .accessibilityIdentifier(zoneIdentifier);
}

Node MenuBarSendFilesPage::recentSection(const Colors& c, const MenuBarPalette& palette) const {
    std::vector<Node> header{Node(MBGroupLabel{tr("最近发送"), palette})};
    // The clear button depends on finished jobs alone, so it is missing while the section holds
    // only queued or uploading ones.
    if (data.hasFinished)
        header.push_back(textButton(tr("清除已完成"), actions.clearFinished, 11, c.secondaryText));
    std::vector<Node> children{HStack(VerticalAlignment::center, 8, std::move(header))};
    // Staged files do not count as sent: with two staged files and nothing else, the section still
    // shows its empty note.
    const bool anySent = std::any_of(data.rows.begin(), data.rows.end(),
                                     [](const MenuBarSendRow& row) { return !row.isStaged; });
    if (!anySent)
        children.push_back(Text(tr("还没有发送过文件。"))
                               .font(12)
                               .foreground(c.secondaryText)
                               .frame(fullWidth())
                               .padding(Edge::leading, 4));
    for (const auto& row : data.rows)
        if (!row.isStaged)
            children.push_back(sendRow(row, c).id(row.id));
    return VStack(HorizontalAlignment::leading, 8, std::move(children));
}

// Draws one job for both the staged list and the recent list. The parts that differ, such as the
// remove label, the progress bar and the retry link, depend on the row's own state.
Node MenuBarSendFilesPage::sendRow(const MenuBarSendRow& row, const Colors& c) const {
    // Active is tested before staged, and what is left is a finished row. The three labels name
    // different effects, but the button below makes the same callback for each.
    const std::string removeLabel = row.isActive   ? AppResources::tr("取消发送 %@", {row.name})
                                    : row.isStaged ? AppResources::tr("不发送 %@", {row.name})
                                                   : AppResources::tr("移除 %@", {row.name});
    // The id and the callback are copied into the click handlers, which run after this function
    // has returned and must not refer to the row.
    const auto id = row.id;
    auto remove = actions.remove;
    auto removeButton = Button(
                            [remove, id] {
                                if (remove)
                                    remove(id);
                            },
                            Symbol(row.isActive ? "xmark.circle.fill" : "xmark")
                                .font(10, FontWeight::semibold)
                                .foreground(c.secondaryText)
                                .frame(18, 18),
                            ButtonStyle::borderless)
                            .accessibilityLabel(removeLabel);
    std::vector<Node> lines;
    // Cutting a long name in the middle keeps its start and its file extension readable.
    lines.push_back(HStack(VerticalAlignment::center, 8,
                           {Text(row.name)
                                .font(13, FontWeight::semibold)
                                .foreground(c.primaryText)
                                .lineLimit(1)
                                .truncationMode(TruncationMode::middle),
                            Spacer(6), Text(row.sizeText).font(11).foreground(c.secondaryText),
                            std::move(removeButton)}));
    // Tests whether a progress value is present, not whether it is above zero: a send at 0 still
    // shows its empty track.
    if (row.status.progress)
        lines.push_back(progressBar(*row.status.progress, c));
    const auto tone = color(row.status.tone, c);
    std::vector<Node> status{Text(row.status.text).font(12).foreground(tone).fixedSize(false, true)};
    // The retry link shares the status line and its colour, set apart by a dot. The row's name
    // goes into the accessibility label, since several rows can offer the same short word.
    if (row.status.canRetry) {
        auto retry = actions.retry;
        status.push_back(Text(" · ").font(12).foreground(tone));
        status.push_back(textButton(
                             tr("重试"),
                             [retry, id] {
                                 if (retry)
                                     retry(id);
                             },
                             12, tone, true)
                             .accessibilityLabel(AppResources::tr("重试发送 %@", {row.name})));
    }
    lines.push_back(HStack(VerticalAlignment::center, 0, std::move(status)));
    // The padding comes before the background, so the fill reaches around it. The contain setting
    // keeps the inner buttons reachable one by one although the row is an element itself.
    return VStack(HorizontalAlignment::leading, 8, std::move(lines))
        .padding(Edge::horizontal, 14)
        .padding(Edge::vertical, 14)
        .frame(fullWidth())
        .background(RoundedRectangle(16).fill(c.rowFill))
        .accessibilityElement(AccessibilityChildren::contain)
        .accessibilityIdentifier(rowIdentifier);
}

Node MenuBarSendFilesPage::progressBar(double fraction, const Colors& c) {
    // NaN is replaced first because clamp would pass it through, and converting it to an integer
    // for the percentage would be undefined. Other values are limited to the range: 1.7 becomes 1
    // and -0.2 becomes 0.
    const double clamped = std::clamp(std::isnan(fraction) ? 0.0 : fraction, 0.0, 1.0);
    // The filled part is drawn on a canvas of the track's design size, which the host stretches to
    // the width the bar gets, so the fill is always the fraction of that width.
    Drawing drawing;
    drawing.size = Size{100, 4};
    drawing.fill(Path().addRoundedRect(Rect{0, 0, 100, 4}, 2), c.progressTrack);
    // A fraction of 0.25 fills 25 of the 100 units. At 0 no fill is added, so no rounded end shows
    // on an empty track.
    if (clamped > 0)
        drawing.fill(Path().addRoundedRect(Rect{0, 0, 100 * clamped, 4}, 2), c.accent);
    FlexFrame frame;
    frame.maxWidth = infinity;
    frame.height = 4;
    auto bar = Canvas(std::move(drawing)).frame(frame);
    // The drawing says nothing to a screen reader, so label and value are given here. The
    // percentage is cut, not rounded: 0.999 is read as 99%, and 100% appears only at completion.
    return std::move(bar)
        .accessibilityElement(AccessibilityChildren::ignore)
        .accessibilityLabel(tr("发送进度"))
        .accessibilityValue(std::to_string(static_cast<int>(clamped * 100)) + "%");
}

// Builds the section for received files: a header, then a note or the file card, then any
// problems, and last the notification switch. Problems and switch do not depend on the list, so
// they also appear when no file has arrived.
Node MenuBarSendFilesPage::inboxSection(const Colors& c, const MenuBarPalette& palette) const {
    std::vector<Node> header{Node(MBGroupLabel{tr("手机发来的文件"), palette})};
    // While a scan runs, the spinner takes the place of the refresh button, so the header cannot
    // start a second scan on top of it.
    if (data.inboxScanning)
        header.push_back(ProgressView().controlSize(ControlSize::mini).accessibilityLabel(tr("正在查找")));
    else
        header.push_back(Button(actions.refreshInbox,
                                Symbol("arrow.clockwise").font(11).foreground(c.secondaryText),
                                ButtonStyle::borderless)
                             .accessibilityLabel(tr("刷新")));
    std::vector<Node> children{HStack(VerticalAlignment::center, 8, std::move(header))};
    // The note also shows during a first scan, because only the number of files is tested.
    if (data.inbox.empty()) {
        children.push_back(Text(tr("手机在会话里发来的文件和照片会出现在这里。"))
                               .font(12)
                               .foreground(c.secondaryText)
                               .fixedSize(false, true)
                               .frame(fullWidth())
                               .padding(Edge::leading, 4));
    } else {
        MBCard card;
        card.palette = palette;
        card.padding = 6;
        for (const auto& row : shownInbox())
            card.content.push_back(
                inboxRow(row, c).padding(Edge::horizontal, 8).padding(Edge::vertical, 5).id(row.id));
        // Compares the full list, not the rows shown, so the toggle remains after unfolding and
        // the list can be folded again. A list exactly as long as the fold limit gets no toggle.
        if (data.inbox.size() > foldedInboxRows) {
            // The click handler gets its own copy of the state and so does not depend on this page
            // object, which may be gone by then.
            const auto state = showAllInbox;
            // The number in the title is the whole list, including the rows already visible.
            const auto title = state.get() ? tr("收起")
                                           : AppResources::tr("显示全部 %lld 个",
                                                              {static_cast<std::int64_t>(data.inbox.size())});
            card.content.push_back(textButton(
                                       title, [state] { state.set(!state.get()); }, 11, c.secondaryText)
                                       .frame(fullWidth(Alignment::center()))
                                       .padding(Edge::vertical, 6));
        }
        children.push_back(Node(card));
    }
    for (const auto& problem : data.inboxProblems) {
        // Each problem offers the authorisation, since the same callback serves whatever the
        // problem is about.
        MBPillButton authorize;
        authorize.title = tr("一键授权文件访问");
        authorize.systemImage = "lock.open";
        authorize.tint = c.primaryText;
        authorize.fill = c.rowFill;
        authorize.id = "inbox-authorize";
        authorize.action = actions.authorizeFiles;
        std::vector<Node> pills{Node(authorize)};
        if (problem.offersProtectedRetry) {
            // Starting from a copy keeps the two buttons' colours equal. Title, symbol, id and
            // action must all be replaced, or the copy would still ask for authorisation.
            MBPillButton retry = authorize;
            retry.title = tr("仍然尝试读取");
            retry.systemImage = "arrow.clockwise";
            retry.id = "inbox-retry";
            retry.action = actions.retryProtected;
            pills.push_back(Node(retry));
        }
        children.push_back(
            VStack(HorizontalAlignment::leading, 6,
                   {Text(problem.message).font(11).foreground(c.warning).fixedSize(false, true),
                    HStack(VerticalAlignment::center, 8, std::move(pills))})
                .frame(fullWidth())
                .id(problem.id));
    }
    MBToggleRow toggle;
    toggle.icon = "bell";
    toggle.title = tr("手机发来文件时通知我");
    toggle.id = "inbox-notify";
    toggle.palette = palette;
    // The switch reads the value of the snapshot, captured by value. A click only calls the
    // callback, so the switch moves when the page is rebuilt with the new setting.
    const bool on = data.inboxNotifications;
    auto set = actions.setInboxNotifications;
    toggle.isOn = Binding<bool>([on] { return on; },
                                [set](bool value) {
                                    if (set)
                                        set(value);
                                });
    // The switch gets a card of its own, apart from the file card, which is missing when the inbox
    // is empty.
    MBCard notifyCard;
    notifyCard.palette = palette;
    notifyCard.padding = 6;
    notifyCard.content.push_back(Node(toggle));
    children.push_back(Node(notifyCard));
    return VStack(HorizontalAlignment::leading, 8, std::move(children));
}

// The main part of the row is a button that opens the file, and the menu beside it repeats that
// and adds the other two actions. The icon is looked up from the path, with a document symbol
// named as the second argument.
Node MenuBarSendFilesPage::inboxRow(const MenuBarInboxRow& row, const Colors& c) const {
    std::vector<Node> lines{
        Text(row.name).font(12).foreground(c.primaryText).lineLimit(1).truncationMode(TruncationMode::middle),
        Text(row.detail).font(10).foreground(c.secondaryText).lineLimit(1)};
    if (row.warning)
        lines.push_back(Text(*row.warning).font(10).foreground(c.warning));
    const auto id = row.id;
    auto open = actions.openInbox;
    auto reveal = actions.revealInbox;
    auto copy = actions.copyInboxPath;
    // Binds a callback to this row's id and yields a handler without arguments, as buttons and
    // menu items need. Both are captured by value because the handler outlives this call, and an
    // empty callback makes a click do nothing.
    auto call = [](const std::function<void(const std::string&)>& f, const std::string& value) {
        return [f, value] {
            if (f)
                f(value);
        };
    };
    auto label = HStack(VerticalAlignment::center, 8,
                        {FileIcon(row.path, "doc.text").frame(22, 22).accessibilityHidden(),
                         VStack(HorizontalAlignment::leading, 1, std::move(lines)), Spacer(8)});
    std::vector<Node> items{Button(call(open, id), std::move(label), ButtonStyle::borderless)
                                .accessibilityLabel(AppResources::tr("打开 %@", {row.name}))};
    // In snapshot mode the bare symbol stands in for the menu, with the same glyph and colour, so
    // the row looks alike but offers no commands there.
    if (snapshot) {
        items.push_back(Symbol("ellipsis.circle").foreground(c.secondaryText));
    } else {
        items.push_back(Menu(Symbol("ellipsis.circle").foreground(c.secondaryText),
                             {MenuItem::command(tr("打开"), call(open, id)),
                              MenuItem::command(tr("在文件管理器中显示"), call(reveal, id)),
                              MenuItem::command(tr("复制路径"), call(copy, id))})
                            .menuIndicatorHidden()
                            .style(ButtonStyle::borderless)
                            .fixedSize()
                            .accessibilityLabel(AppResources::tr("%@ 的更多操作", {row.name})));
    }
    return HStack(VerticalAlignment::center, 8, std::move(items));
}

} // namespace zentrova::app
