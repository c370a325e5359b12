// The conversation column of the sessions window: the hint without a selection, else the header,
// the conversation in its state (loading, failed, not on this computer, loaded), the approval card
// and the composer.

#include "app/Localization/AppResources.hpp"
#include "app/SessionsWindow/SessionsWindowModel.hpp"
#include "app/UI/Kit/FullWidthFrame.hpp"
#include "app/UI/Kit/SessionWindowColors.hpp"
#include "app/UI/SessionsWindow/SessionRowView.hpp"
#include "app/UI/SessionsWindow/SessionWindowView.hpp"
#include "app/UI/SessionsWindow/SessionWindowViewState.hpp"
#include "domain/Localization/Glossary.hpp"

namespace zentrova::app {

using namespace ui;

// Without a selection only the hint is returned, so the header, conversation and composer can rely
// on an item. Otherwise the parts go into one column with spacing 0, which is why each brings its
// own padding.
Node SessionWindowView::detail() const {
    const auto& c = colors();
    const auto item = selectedItem();
    if (!item)
        return VStack(
                   HorizontalAlignment::center, 8,
                   {
                       Spacer(),
                       Symbol("text.bubble").font(24).foreground(c.secondaryText),
                       Text(AppResources::tr("选择左侧的会话查看对话")).font(12).foreground(c.secondaryText),
                       Spacer(),
                   })
            .frame(fullWidthFrame(Alignment::center()));
    std::vector<Node> column{detailHeader(*item), Divider()};
    // The conversation's parts become direct children of this column, not a nested stack, so their
    // spacers share out the column's free height and keep the composer at the foot.
    for (Node& part : conversation(*item))
        column.push_back(std::move(part));
    // The bottom padding is 0 because the composer below adds 12 of its own.
    if (model_->showApprovalCard())
        column.push_back(approvalCard().padding({10, 14, 0, 14}));
    column.push_back(composer(*item));
    return VStack(HorizontalAlignment::center, 0, std::move(column));
}

Node SessionWindowView::detailHeader(const SessionItem& item) const {
    const auto& c = colors();
    // One moment serves both the status and the robot, so the pill and the robot cannot disagree
    // over a limit passed between two clock reads.
    const auto now = state_->now();
    const auto status = item.displayStatus(now);
    // An item with a folder reads "Agent · Project"; one without shows the agent's name alone.
    std::string subtitle = item.agentName;
    if (!item.folderPath().empty())
        subtitle += " \u00B7 " + item.projectDisplayName();
    // The "h." prefix gives the header a hold apart from one kept under the plain id: session "42"
    // uses "h.42" here. The same key returns the same hold at the next draw, so the robot keeps
    // its place and a one-shot look is not played again.
    std::vector<Node> children{
        sessionRobotMark(item, now, 26, AgentBotPlacement::header, palette(), state_->options.robot,
                         state_->robots->hold("h." + item.id)),
        VStack(HorizontalAlignment::leading, 2,
               {
                   Text(item.title).font(13, FontWeight::semibold).foreground(c.primaryText).lineLimit(1),
                   Text(std::move(subtitle)).font(10).foreground(c.secondaryText).lineLimit(1),
               }),
        Spacer(8),
        Node(SessionStatusPill{status, item.statusLabel(status), palette()}),
    };
    // The button exists only when a command can be made for this item. The click carries no item,
    // so the model opens whatever is selected at that time.
    if (SessionsWindowModel::openInTerminalCommand(item)) {
        auto model = model_;
        children.push_back(Button([model] { model->openSelectedInTerminal(); },
                                  HStack(VerticalAlignment::center, 4,
                                         {Symbol("terminal"), Text(AppResources::tr("在终端中打开"))})
                                      .font(11, FontWeight::semibold)
                                      .foreground(c.accent))
                               .accessibilityIdentifier("zentrova.sessions.open-in-terminal"));
    }
    return HStack(VerticalAlignment::center, 10, std::move(children)).padding({10, 14, 10, 14});
}

// Returns loose parts for detail() to place in its column. Exactly one branch runs for the state
// the model holds, and a state that matches none adds nothing.
std::vector<Node> SessionWindowView::conversation(const SessionItem& item) const {
    const auto& c = colors();
    const auto& state = model_->detail().value;
    std::vector<Node> parts;
    // The spacers before and after centre the message in the free height; the failed and
    // unavailable states do the same, while the transcript goes in without them.
    if (std::holds_alternative<SessionDetailState::Loading>(state)) {
        parts.push_back(Spacer());
        parts.push_back(ProgressView().controlSize(ControlSize::small));
        parts.push_back(Text(AppResources::tr("正在读取对话…")).font(11).foreground(c.secondaryText));
        parts.push_back(Spacer());
    } else if (const auto* failed = std::get_if<SessionDetailState::Failed>(&state)) {
        parts.push_back(Spacer());
        parts.push_back(Text(failed->error).font(12).foreground(c.warning));
        parts.push_back(Spacer());
    } else if (const auto* unavailable = std::get_if<SessionDetailState::Unavailable>(&state)) {
        parts.push_back(Spacer());
        parts.push_back(unavailableBody(item, unavailable->text).padding(Edge::horizontal, 40));
        parts.push_back(Spacer());
    } else if (const auto* transcript = std::get_if<SessionWindowTranscript>(&state)) {
        // Shown above a loaded transcript only; the other states leave the note out. A note with
        // empty text adds no row.
        if (const auto& note = model_->accountNote(); note && !note->empty())
            parts.push_back(
                HStack(VerticalAlignment::center, 8,
                       {Text(*note).font(Font::caption()).foreground(c.secondaryText), retryConversation()})
                    .accessibilityIdentifier("zentrova.sessions.account-note"));
        parts.push_back(transcriptView(*transcript));
    }
    return parts;
}

// Stacks the explanation, an optional retry button and a small card of facts about the session, so
// that the column still tells which session is selected when there is no transcript to show.
Node SessionWindowView::unavailableBody(const SessionItem& item, const std::string& message) const {
    const auto& c = colors();
    std::vector<Node> children;
    children.push_back(Symbol("iphone").font(22).foreground(c.secondaryText));
    // The state may carry an empty message; the general text then takes its place. Fixing only the
    // vertical size lets the text wrap to the given width and take all the lines it needs.
    children.push_back(Text(message.empty()
                                ? AppResources::tr("本机没有该会话的对话内容，请在手机上查看完整对话。")
                                : message)
                           .font(12)
                           .foreground(c.secondaryText)
                           .multilineTextAlignment(TextAlignment::center)
                           .fixedSize(false, true));
    // Retry is offered only for a daemon session that has a session id; for other sessions the
    // card stands alone.
    if (item.source == SessionSource::daemon && item.peltoSessionId)
        children.push_back(retryConversation());
    std::vector<Node> card;
    card.push_back(metaRow(AppResources::tr("智能体"), item.agentName));
    if (!item.folderPath().empty())
        card.push_back(metaRow(AppResources::tr("项目"), item.projectDisplayName()));
    // Takes the glossary's word for the conversation status, whereas the header's pill takes its
    // text from the item's statusLabel().
    card.push_back(metaRow(AppResources::tr("状态"),
                           domain::Glossary::status(item.displayStatus(state_->now()).conversationStatus())));
    children.push_back(VStack(HorizontalAlignment::leading, 4, std::move(card))
                           .padding(10)
                           .background(RoundedRectangle(10).fill(c.panelFill))
                           .accessibilityIdentifier("zentrova.sessions.unavailable-card"));
    return VStack(HorizontalAlignment::center, 10, std::move(children));
}

// Every row is 240 wide and its spacer pushes the value to the far edge, so the values of several
// rows line up. The spacer keeps at least 8 between the two, and a long value is held to one line.
Node SessionWindowView::metaRow(const std::string& label, const std::string& value) const {
    const auto& c = colors();
    return HStack(VerticalAlignment::center, 8,
                  {
                      Text(label).font(10).foreground(c.secondaryText),
                      Spacer(8),
                      Text(value).font(10, FontWeight::medium).foreground(c.primaryText).lineLimit(1),
                  })
        .frame(240, std::nullopt);
}

// Used beside the account note and in the unavailable state. The click captures the model and a
// copy of the executor, not the view, so the task does not depend on this view object. The button
// is disabled while the model is reading any conversation, which keeps a second click from
// starting another read.
Node SessionWindowView::retryConversation() const {
    auto model = model_;
    const platform::Executor exec = state_->options.executor;
    return Button(
               AppResources::tr("重试"),
               [model, exec] { startSessionWindowTask(exec, [model] { return model->retryDetail(); }); },
               ButtonStyle::bordered)
        .controlSize(ControlSize::small)
        .disabled(model_->readingID().has_value())
        .accessibilityIdentifier("zentrova.sessions.retry");
}

// Can be built without a pending choice: it then has the heading and the note but no prompt and no
// buttons.
Node SessionWindowView::approvalCard() const {
    const auto& c = colors();
    const auto& pending = model_->pendingChoice();
    // Gives `options` an empty list to refer to when nothing is pending. Both sides of the
    // conditional are const lvalues, so no list is copied, and `none` must stay declared before
    // the reference that may bind to it.
    const std::vector<kit::TerminalInjectOption> none;
    const auto& options = pending ? pending->options : none;
    // The buttons follow from what the options offer. If only an approving option is found, the
    // card shows that button together with the note that sends the user to the original window for
    // the rest.
    const bool canApprove = SessionsWindowModel::approveOption(options).has_value();
    const bool canReject = SessionsWindowModel::rejectOption(options).has_value();
    const bool sending = model_->isSending();
    auto model = model_;

    std::vector<Node> header{
        HStack(VerticalAlignment::center, 4, {Symbol("hand.raised"), Text(AppResources::tr("等你确认"))})
            .font(12, FontWeight::semibold)
            .foreground(c.warning),
        Spacer(),
    };
    if (!canApprove || !canReject)
        header.push_back(Text(AppResources::tr("其他选项请在原窗口确认"))
                             .font(Font::caption())
                             .foreground(c.secondaryText)
                             .accessibilityIdentifier("zentrova.sessions.approval-note"));
    std::vector<Node> children{HStack(VerticalAlignment::center, 8, std::move(header))};
    if (pending) {
        // A builder, because the prompt is needed twice below. It captures by reference and must
        // not be kept beyond this call.
        auto prompt = [&] { return Text::selectable(pending->prompt).font(12).foreground(c.primaryText); };
        FlexFrame bounded;
        bounded.maxHeight = 94;
        bounded.alignment = Alignment::topLeading();
        // Takes the first child that fits into the height of 94. A prompt 40 high is shown
        // plainly; one 200 high falls through to the scrolling copy. The first child's fixed
        // height makes it ask for its full size, without which a long prompt could be cut short
        // instead of scrolled.
        children.push_back(ViewThatFits(Axis::vertical,
                                        {
                                            prompt().fixedSize(false, true),
                                            ScrollView(prompt().frame(fullWidthFrame())),
                                        })
                               .frame(bounded)
                               .accessibilityIdentifier("zentrova.sessions.approval-prompt"));
    }
    // Both buttons are disabled while the model is sending, so an answer cannot be given twice in
    // that time. They pass no option along: the model resolves the choice when clicked.
    std::vector<Node> buttons;
    if (canReject)
        buttons.push_back(Button(
                              AppResources::tr("拒绝"), [model] { model->reject(); }, ButtonStyle::bordered)
                              .disabled(sending)
                              .accessibilityIdentifier("zentrova.sessions.reject"));
    if (canApprove)
        buttons.push_back(
            Button(
                AppResources::tr("允许这次"), [model] { model->approve(); }, ButtonStyle::borderedProminent)
                .foreground(c.accent)
                .disabled(sending)
                .accessibilityIdentifier("zentrova.sessions.approve"));
    children.push_back(HStack(VerticalAlignment::center, 8, std::move(buttons)));
    return VStack(HorizontalAlignment::leading, 8, std::move(children))
        .padding(12)
        .frame(fullWidthFrame())
        .background(RoundedRectangle(12).fill(c.warning.opacity(0.09)))
        .accessibilityIdentifier("zentrova.sessions.approval");
}

} // namespace zentrova::app
