// The composer at the foot of the conversation column: the last outcome, the phone notice, the editor
// with its send button (Ctrl+Return), and why sending is not possible with the offer to continue on
// the phone.

#include "app/Localization/AppResources.hpp"
#include "app/SessionsWindow/SessionsWindowModel.hpp"
#include "app/UI/Kit/SessionWindowColors.hpp"
#include "app/UI/SessionsWindow/SessionWindowView.hpp"
#include "app/UI/SessionsWindow/SessionWindowViewState.hpp"

namespace zentrova::app {

using namespace ui;

namespace {

// The composer's stack centres its children, so a short line needs the full width and leading
// alignment to start at the left.
FlexFrame composerLine() {
    FlexFrame frame;
    frame.maxWidth = infinity;
    frame.alignment = Alignment::leading();
    return frame;
}

} // namespace

// Each block decides for itself whether it appears, from the model's values at this build. With a
// block reason, an account note, an empty draft and no messages, nothing is added and only the
// outer padding remains.
Node SessionWindowView::composer(const SessionItem&) const {
    const auto& c = colors();
    auto model = model_;
    auto state = state_;
    // A reference for use during this build only; the closures below capture the model and ask it
    // again.
    const std::string& draft = model_->draft();
    const auto blockReason = model_->composerBlockReason();
    // A note counts here even when its text is empty; conversation() is where empty text is left
    // out.
    const bool noted = model_->accountNote().has_value();

    std::vector<Node> children;
    if (const auto& feedback = model_->sendFeedback())
        children.push_back(Text(*feedback)
                               .font(10)
                               .foreground(c.warning)
                               .frame(composerLine())
                               .accessibilityIdentifier("zentrova.sessions.feedback"));
    if (const auto& notice = model_->phoneContinueNotice())
        children.push_back(Text(*notice)
                               .font(10)
                               .foreground(c.secondaryText)
                               .frame(composerLine())
                               .accessibilityIdentifier("zentrova.sessions.phone-notice"));

    // Text already written stays reachable when sending becomes blocked: a reason with an empty
    // draft hides the editor, a reason with the draft "ok" keeps it.
    if (!blockReason || !draft.empty()) {
        FlexFrame editorFrame;
        editorFrame.maxWidth = infinity;
        editorFrame.minHeight = 20;
        editorFrame.alignment = Alignment::topLeading();
        // Both bindings go through shared pointers, so text lives in the model and focus in the
        // view state, and neither is lost when the next draw replaces this node. The editor grows
        // from one line to five.
        std::vector<Node> area{
            TextEditor(Binding<std::string>([model] { return model->draft(); },
                                            [model](std::string text) { model->setDraft(std::move(text)); }))
                .focused(Binding<bool>([state] { return state->editingDraft; },
                                       [state](bool focused) { state->editingDraft = focused; }))
                .font(Font::body())
                .lineLimit(1, 5)
                .frame(editorFrame)
                .accessibilityLabel(AppResources::tr("回复"))
                .accessibilityIdentifier("zentrova.sessions.composer"),
        };
        // Lies over the empty editor in the same ZStack. It is hidden from accessibility because
        // the editor has a label of its own.
        if (draft.empty())
            area.push_back(Text(AppResources::tr("回复…"))
                               .font(Font::body())
                               .foreground(c.secondaryText)
                               .padding(Edge::leading, 5)
                               .accessibilityHidden(true)
                               .accessibilityIdentifier("zentrova.sessions.placeholder"));
        // Read once, so the arrow's colour and the button's disabled state agree within a build.
        const bool canSend = model_->canSend();
        Node label = model_->isSending() ? ProgressView().controlSize(ControlSize::small).frame(24, 24)
                                         : Symbol("arrow.up.circle.fill")
                                               .font(23)
                                               .foreground(canSend ? c.accent : c.secondaryText.opacity(0.5));
        // The 24 by 24 spinner and the 23 point arrow both sit in an area of at least 32 by 32, so
        // the place to click does not shrink to the symbol.
        FlexFrame target;
        target.minWidth = 32;
        target.minHeight = 32;
        // The `command` modifier is the Ctrl key named in the help text. The click passes no text:
        // the model sends the draft it holds at that moment.
        Node send = Button([model] { model->sendDraft(); }, std::move(label).frame(target))
                        .help(AppResources::tr("发送 (Ctrl+↩)"))
                        .disabled(!canSend)
                        .keyboardShortcut(KeyboardShortcut{"return", KeyboardShortcut::command})
                        .accessibilityLabel(AppResources::tr("发送"))
                        .accessibilityIdentifier("zentrova.sessions.send");
        const bool focused = state_->editingDraft;
        children.push_back(
            HStack(VerticalAlignment::bottom, 6,
                   {
                       ZStack(Alignment::topLeading(), std::move(area)).padding(Edge::vertical, 6),
                       std::move(send),
                   })
                .padding({4, 7, 4, 4})
                .background(RoundedRectangle(13).fill(c.inputFill))
                .overlay(RoundedRectangle(13)
                             .stroke(focused ? c.accent : c.primaryText.opacity(0.12), focused ? 1.5 : 1)
                             .accessibilityIdentifier("zentrova.sessions.composer-border"))
                .accessibilityIdentifier("zentrova.sessions.input"));
    }

    // An account note replaces this line. While the approval card is up, an empty draft hides the
    // line, but a draft such as "ok" brings it back, because the editor is then on screen as well.
    if (blockReason && !noted && (!model_->showApprovalCard() || !draft.empty())) {
        std::vector<Node> row{
            Text(*blockReason).font(12).foreground(c.secondaryText).frame(composerLine()),
        };
        // Usually answered from the copy that detail() has already looked up in this build.
        const auto item = selectedItem();
        // The offer needs all three: a model that can reach the phone, a selected item and a
        // session id on it.
        if (model_->hasPhoneContinue() && item && item->peltoSessionId)
            row.push_back(Button([model] { model->continueOnPhone(); },
                                 HStack(VerticalAlignment::center, 4,
                                        {Symbol("iphone"), Text(AppResources::tr("在手机上继续"))})
                                     .font(10, FontWeight::semibold)
                                     .foreground(c.accent))
                              .disabled(model_->isNotifyingPhone())
                              .accessibilityIdentifier("zentrova.sessions.continue-on-phone"));
        children.push_back(HStack(VerticalAlignment::center, 8, std::move(row))
                               .accessibilityIdentifier("zentrova.sessions.block-reason"));
    }
    return VStack(HorizontalAlignment::center, 6, std::move(children)).padding({12, 16, 12, 16});
}

} // namespace zentrova::app
