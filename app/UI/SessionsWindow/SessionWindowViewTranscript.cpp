// The transcript of the selected session: earlier messages on request, the visible messages, the
// thinking line; it follows the newest message while the user is at the bottom, announces new ones
// with a pill while the user reads further up, and reports the reply to mark as read once its end
// has stayed on screen for a moment in a window the user can see.

#include "app/Localization/AppResources.hpp"
#include "app/SessionsWindow/SessionsWindowModel.hpp"
#include "app/UI/Kit/SessionWindowColors.hpp"
#include "app/UI/SessionsWindow/MessageRowView.hpp"
#include "app/UI/SessionsWindow/SessionWindowView.hpp"
#include "app/UI/SessionsWindow/SessionWindowViewState.hpp"
#include "kit/ReadMarks/ReplyVisibility.hpp"
#include "platform/runtime/Sleeper.hpp"
#include "platform/ui/Task.hpp"

namespace zentrova::app {

using namespace ui;
using Kind = SessionWindowMessage::Kind;

namespace {

/// The watched value of the last visible message: every field, so any change of it counts.
std::string transcriptTailValue(const std::optional<SessionWindowMessage>& last) {
    if (!last)
        return "";
    std::string out = std::to_string(last->id);
    out += '\x1f';
    out += std::to_string(static_cast<int>(last->kind));
    out += '\x1f';
    out += last->accountLocalID ? "+" + *last->accountLocalID : "-";
    out += '\x1f';
    out += last->sourceID ? "+" + *last->sourceID : "-";
    out += '\x1f';
    out += last->text;
    return out;
}

std::string replyTaskKey(const std::optional<DisplayedAccountReply>& reply) {
    if (!reply)
        return "";
    return reply->version.id + '\x1f' + std::to_string(reply->version.sequence) + '\x1f' + reply->rowID;
}

} // namespace

// The task's values are parameters, so they live in its frame however long the tree that made it.
platform::Async<void> SessionWindowView::reportShownReply(std::shared_ptr<SessionsWindowModel> model,
                                                          std::shared_ptr<State> state,
                                                          DisplayedAccountReply reply,
                                                          platform::Sleeper& sleeper) {
    co_await sleeper.sleep(std::chrono::duration_cast<std::chrono::nanoseconds>(replyDwell));
    // The window as it is now, after the wait, not as it was when the reply came into view.
    const WindowState window = state->environment.window;
    if (window.applicationActive && window.key && window.visible)
        co_await model->didDisplayReply(std::move(reply));
}

Node SessionWindowView::transcriptView(const SessionWindowTranscript& transcript) const {
    const auto& c = colors();
    auto model = model_;
    auto state = state_;
    const MenuBarPalette rowPalette = palette();

    const auto item = selectedItem();
    const bool working = item && item->displayStatus(state_->now()).value == SessionStatus::Case::running;
    const bool noted = model_->accountNote().has_value();
    const std::optional<DisplayedAccountReply> toMark =
        noted ? std::nullopt : transcript.replyToMark(working);
    std::optional<DisplayedAccountReply> reportable;
    if (state_->environment.window.key && toMark && state_->visibleReply == toMark)
        reportable = toMark;

    // The rows are made by a builder, so a build makes only those the host realises, not one node
    // per message of a transcript of thousands; and the builder is kept while the model, the
    // appearance and the working line stay, so the host sees the same rows and keeps their keys.
    const std::uint64_t changes = *state_->modelChanges;
    auto& kept = state_->transcriptRows;
    if (!kept || kept->changes != changes || kept->dark != rowPalette.dark || kept->working != working) {
        auto visible = transcript.visibleMessages(working);
        std::optional<SessionWindowMessage> tail =
            visible.empty() ? std::nullopt : std::optional<SessionWindowMessage>(visible.back());
        Node header;
        FlexFrame wide;
        wide.maxWidth = infinity;
        if (transcript.accountPages && transcript.accountPages->before()) {
            const platform::Executor exec = state_->options.executor;
            header =
                Button(
                    [model, exec] { startSessionWindowTask(exec, [model] { return model->readEarlier(); }); },
                    Text(AppResources::tr("查看之前的消息"))
                        .font(Font::caption())
                        .foreground(c.accent)
                        .frame(wide))
                    .disabled(model_->readingID().has_value())
                    .accessibilityIdentifier("zentrova.sessions.earlier");
        } else if (transcript.truncated) {
            header = Text(AppResources::tr("只显示最近的部分对话"))
                         .font(Font::caption())
                         .foreground(c.secondaryText)
                         .frame(wide)
                         .accessibilityIdentifier("zentrova.sessions.truncated");
        }
        Node thinking;
        if (working)
            thinking = Text(AppResources::tr("正在思考…"))
                           .font(11)
                           .foreground(c.secondaryText)
                           .accessibilityIdentifier("zentrova.sessions.thinking");
        const Node retry = transcript.accountVersion.has_value() && !noted ? retryConversation() : Node();

        RowSource rows;
        const bool hasHeader = !header.isEmpty();
        rows.identities.reserve(visible.size() + 2);
        if (hasHeader)
            rows.identities.emplace_back();
        for (const SessionWindowMessage& message : visible)
            rows.identities.emplace_back(message.scrollKey());
        if (working)
            rows.identities.emplace_back();
        auto messages = std::make_shared<const std::vector<SessionWindowMessage>>(std::move(visible));
        // The state keeps the builder, so the builder holds the state only weakly.
        rows.build = [messages, header, thinking, retry, hasHeader, rowPalette, toMark,
                      weak = std::weak_ptr<State>(state)](std::size_t index) -> Node {
            if (hasHeader) {
                if (index == 0)
                    return header;
                --index;
            }
            if (index >= messages->size())
                return thinking;
            const SessionWindowMessage& message = (*messages)[index];
            std::vector<Node> parts;
            parts.push_back(Node(MessageRowView{message, rowPalette}));
            if (message.kind == Kind::notice && !retry.isEmpty())
                parts.push_back(retry);
            Node row = HStack(VerticalAlignment::center, 8, std::move(parts));
            if (toMark && message.sourceID == toMark->rowID) {
                const DisplayedAccountReply reply = *toMark;
                row = std::move(row).onFrameChange(transcriptSpace, [weak, reply](Rect frame) {
                    const std::shared_ptr<State> shown = weak.lock();
                    if (!shown)
                        return;
                    if (kit::ReplyVisibility::includesEnd(frame, shown->viewportHeight))
                        shown->visibleReply = reply;
                    else
                        shown->visibleReply.reset();
                });
            }
            return row;
        };
        kept = State::TranscriptRows{changes, rowPalette.dark, working,
                                     std::make_shared<const RowSource>(std::move(rows)), std::move(tail)};
    }
    const std::optional<SessionWindowMessage> last = kept->last;

    auto remeasure = [](State& s, const std::optional<SessionWindowMessage>& tail) {
        if (s.tailY && s.viewportHeight > 0)
            s.reading.measure(*s.tailY - s.viewportHeight, tail);
    };
    Node content = LazyVStack(HorizontalAlignment::leading, 10, kept->rows)
                       .padding({16, 20, 16, 20})
                       .onFrameChange(transcriptSpace, [state, last, remeasure](Rect frame) {
                           state->tailY = frame.maxY();
                           remeasure(*state, last);
                       });

    auto scrollToLast = [state, last] {
        if (last)
            state->scroll->scrollTo(last->scrollKey(), VerticalAlignment::bottom);
    };
    KeyedTask report;
    report.key = replyTaskKey(reportable);
    if (reportable) {
        platform::Sleeper* sleeper = state_->options.sleeper;
        report.body = [model, state, reply = *reportable, sleeper] {
            return reportShownReply(model, state, reply, *sleeper);
        };
    } else {
        report.body = []() -> platform::Async<void> { co_return; };
    }

    Node pill;
    if (state_->reading.hasUpdate && last)
        pill =
            Button(
                [state, last] {
                    state->reading.atBottom = true;
                    state->reading.hasUpdate = false;
                    state->reading.measuredTail = last;
                    state->scroll->scrollTo(last->scrollKey(), VerticalAlignment::bottom);
                },
                HStack(VerticalAlignment::center, 4, {Symbol("arrow.down"), Text(AppResources::tr("新消息"))})
                    .font(12, FontWeight::medium)
                    .foreground(Color::white())
                    .padding({6, 12, 6, 12})
                    .background(Capsule().fill(c.accent)))
                .accessibilityIdentifier("zentrova.sessions.new")
                .padding(Edge::bottom, 10);

    FlexFrame fill;
    fill.maxWidth = infinity;
    fill.maxHeight = infinity;
    return Node(ScrollView(std::move(content)).proxy(state_->scroll))
        .coordinateSpace(transcriptSpace)
        .onFrameChange(transcriptSpace,
                       [state, last, remeasure](Rect frame) {
                           state->viewportHeight = frame.height;
                           remeasure(*state, last);
                       })
        .onDisappear([state] { state->visibleReply.reset(); })
        .task(std::move(report))
        .onAppear([state, last, scrollToLast] {
            state->reading = SessionWindowScroll{};
            state->reading.measuredTail = last;
            scrollToLast();
        })
        .onChange(transcriptTailValue(last),
                  [state, last] {
                      if (state->reading.changed(last) && last)
                          state->scroll->scrollTo(last->scrollKey(), VerticalAlignment::bottom);
                  })
        // The frame goes inside the pill's overlay: the other order wraps the scroll view in a group
        // only while the pill shows, and the host would then make the transcript anew (scrolled
        // back to its end) each time the pill came or went.
        .frame(fill)
        .overlay(std::move(pill), Alignment::bottom())
        .accessibilityIdentifier("zentrova.sessions.transcript")
        // A new selection replaces the whole transcript: the old one disappears, the new one appears.
        .id("transcript:" + model_->selectedID().value_or(""));
}

} // namespace zentrova::app
