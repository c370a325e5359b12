// The list column of the sessions window: search, filter and archive switch, the sessions grouped by
// folder (or the loading or empty state in their place), the daemon notice, the trash and its
// empty-all question.

#include "app/Localization/AppResources.hpp"
#include "app/SessionsWindow/SessionsWindowModel.hpp"
#include "app/UI/Kit/SessionWindowColors.hpp"
#include "app/UI/SessionsWindow/SessionRowView.hpp"
#include "app/UI/SessionsWindow/SessionWindowView.hpp"
#include "app/UI/SessionsWindow/SessionWindowViewState.hpp"

namespace zentrova::app {

using namespace ui;

namespace {

// Builds the list column as a tree of nodes from the model and the window's shared state.
// sidebar() stacks the controls, then takes the cached groups from listContent() and passes them
// to sessionList(), or shows emptyList() when there are none. User actions do not touch the tree:
// they write to the model, start a model task through startSessionWindowTask, or raise a flag in
// the state that a later build reads. Closures capture copies of the model, state and executor
// handles, not the view, because they run after the building call has returned. The list redraws
// its times on this period, the same length as the minute by which listContent() dates its cache.
constexpr std::chrono::milliseconds sessionListPeriod{60'000};

// Zero and negative counts both read as due today, so a row past its term never shows a negative
// number; 1 and above show the count, so 3 gives "剩 3 天".
std::string remainingText(std::int64_t days) {
    if (days < 1)
        return AppResources::tr("今天到期");
    return AppResources::tr("剩 %lld 天", {days});
}

} // namespace

// Reads the model once for this build and adds the parts to one vector, whose order is the order
// on screen from top to bottom. The loading, filled and empty states exclude one another, while
// the daemon notice and the trash are decided separately and can appear under any of the three.
Node SessionWindowView::sidebar() const {
    const auto& c = colors();
    auto model = model_;
    auto state = state_;

    // The field keeps no text of its own here: the binding reads and writes the model's search
    // text, which the grouped lists are derived from.
    Node search = HStack(VerticalAlignment::center, 6,
                         {
                             Symbol("magnifyingglass").font(11).foreground(c.secondaryText),
                             TextField(AppResources::tr("搜索会话"),
                                       Binding<std::string>([model] { return model->searchText(); },
                                                            [model](std::string text) {
                                                                model->setSearchText(std::move(text));
                                                            }))
                                 .plainStyle()
                                 .font(12)
                                 .accessibilityIdentifier("zentrova.sessions.search"),
                         })
                      .padding({6, 8, 6, 8})
                      .background(RoundedRectangle(8).fill(c.fieldFill));

    // The raw value of each filter serves as the option's tag and the translated label is only for
    // display, so the selection does not depend on the language.
    std::vector<PickerOption> filters;
    for (SessionFilter f : {SessionFilter::all, SessionFilter::running, SessionFilter::waiting})
        filters.push_back({std::string(rawValue(f)), label(f)});
    // Fixes the switch for the looks of this build; the button's action reads the model again when
    // pressed, so it flips the current value and not this one.
    const bool archived = model_->showArchived();
    Node filterRow =
        HStack(VerticalAlignment::center, 6,
               {
                   Picker(AppResources::tr("筛选"),
                          Binding<std::string>([model] { return std::string(rawValue(model->filter())); },
                                               [model](std::string tag) {
                                                   // Turns the tag back into a filter; a tag that
                                                   // matches none leaves the model's filter as it was.
                                                   if (auto f = macSessionFilter(tag))
                                                       model->setFilter(*f);
                                               }),
                          std::move(filters), PickerStyle::segmented)
                       .labelHidden()
                       .accessibilityIdentifier("zentrova.sessions.filter"),
                   // The two symbols have one picture on this desktop: the switched-on button is
                   // also filled, and the list says what it shows.
                   Button([model] { model->setShowArchived(!model->showArchived()); },
                          Symbol(archived ? "archivebox.fill" : "archivebox")
                              .font(12)
                              .foreground(archived ? c.accent : c.secondaryText)
                              .frame(26, 24)
                              .background(RoundedRectangle(6).fill(archived ? c.accent.opacity(0.16)
                                                                            : Color::clear())))
                       .help(AppResources::tr(archived ? "显示进行中的会话" : "显示已归档会话"))
                       .accessibilityIdentifier("zentrova.sessions.archived"),
               });

    std::vector<Node> column{std::move(search), std::move(filterRow)};
    if (archived) {
        // The enclosing stack centres its children, so the line is stretched to the full width
        // with leading alignment to sit at the left edge.
        FlexFrame wide;
        wide.maxWidth = infinity;
        wide.alignment = Alignment::leading();
        column.push_back(Text(AppResources::tr("正在显示已归档会话"))
                             .font(10, FontWeight::medium)
                             .foreground(c.accent)
                             .frame(wide)
                             .padding(Edge::horizontal, 2)
                             .accessibilityIdentifier("zentrova.sessions.archived-shown"));
    }
    std::shared_ptr<const ListContent> content = listContent();
    // Loading takes precedence over content: rows already derived stay hidden until it ends.
    if (model_->isLoading()) {
        // Equal spacers above and below keep the indicator in the middle of the free height and
        // push whatever follows to the bottom; the empty state does the same.
        column.push_back(Spacer());
        column.push_back(ProgressView().controlSize(ControlSize::small));
        column.push_back(Text(AppResources::tr("正在加载会话…")).font(11).foreground(c.secondaryText));
        column.push_back(Spacer());
    } else if (!content->groups.empty() || !content->background.empty()) {
        // Background rows alone are enough to show the list, even when no folder has a session.
        column.push_back(sessionList(std::move(content)));
    } else {
        column.push_back(Spacer());
        column.push_back(emptyList().padding(Edge::horizontal, 16));
        column.push_back(Spacer());
    }
    if (!model_->daemonReachable()) {
        FlexFrame wide;
        wide.maxWidth = infinity;
        wide.alignment = Alignment::leading();
        column.push_back(Text(AppResources::tr("无法连接本机后台服务，手机发起的会话暂未列出"))
                             .font(10)
                             .foreground(c.warning)
                             .fixedSize(false, true)
                             .frame(wide));
    }
    if (!model_->trashRows().empty())
        column.push_back(trashSection());

    std::optional<Alert> question;
    // The question follows the state's flag, which the button in trashSection() raises. While the
    // flag is down the optional stays empty and no alert is attached.
    if (state_->confirmsEmptyTrash) {
        Alert alert;
        alert.title = AppResources::tr("清空回收站？");
        alert.message = AppResources::tr("回收站里的会话会被永久删除，无法恢复。");
        // Cancel needs no action of its own, since lowering the flag is left to onDismiss.
        alert.buttons.push_back({AppResources::tr("取消"), ButtonRole::cancel, {}, std::nullopt});
        alert.buttons.push_back({AppResources::tr("清空"), ButtonRole::destructive,
                                 [model, exec = state_->options.executor] {
                                     // Emptying runs as a task on the executor, so the press
                                     // returns at once; the task holds the model itself and does
                                     // not depend on the alert or the view staying around.
                                     startSessionWindowTask(exec, [model] { return model->emptyTrash(); });
                                 },
                                 std::nullopt});
        // Without this the flag would stay up and the next build would ask again.
        alert.onDismiss = [state] { state->confirmsEmptyTrash = false; };
        question = std::move(alert);
    }
    return VStack(HorizontalAlignment::center, 8, std::move(column)).padding(10).alert(std::move(question));
}

// Returns the kept lists when they are current, derives them in the existing tracking when only
// the minute has changed, and otherwise derives them under a new tracking. The result is shared
// and constant: a refresh puts a new object in the cache and never alters the old one, so a list
// built earlier can go on reading the content it holds.
std::shared_ptr<const SessionWindowView::ListContent> SessionWindowView::listContent() const {
    // Grouping 2,000 rows by folder takes a while: the lists are derived again only after a change
    // of what the derivation read (the rows, the filter, the search, the archive switch, and the
    // conversation on display, which may rename the selected row), not at every change of the model
    // (a typed draft, a send, a read of the transcript's earlier pages), and at every minute, since
    // statuses move on with the time and the list is built again at every minute.
    const auto minute = std::chrono::floor<std::chrono::minutes>(state_->now());
    // A reference, so the assignments below update the window's state, which outlasts this call.
    auto& kept = state_->listRows;
    // Builds at 10:15:02 and 10:15:58 both round down to 10:15 and share one derivation, while
    // 10:16:00 derives again. The test is for a different minute, not a later one, so a clock set
    // back also refreshes the lists.
    if (kept && !*kept->stale && kept->minute == minute)
        return kept->content;
    // Captures the view by pointer, which is sound because it is called within this function and
    // never stored.
    auto derive = [this] {
        return std::make_shared<const ListContent>(ListContent{model_->groups(), model_->backgroundItems()});
    };
    if (kept && !*kept->stale) {
        // A new minute only: the same properties are read, and the scope that follows them stays.
        kept->minute = minute;
        kept->content = derive();
        return kept->content;
    }
    // Each tracking gets a flag of its own, shared with its callback. A notice from an earlier
    // tracking can then mark only the entry it belonged to, not the one that replaced it.
    auto stale = std::make_shared<bool>(false);
    std::shared_ptr<const ListContent> content;
    // The derivation must run inside track(), because the properties it reads there are the ones
    // whose change raises the flag. A model read moved outside would no longer make the lists
    // stale.
    model_->registrar().track([&] { content = derive(); }, [stale] { *stale = true; });
    kept = State::ListRows{std::move(stale), minute, std::move(content)};
    return kept->content;
}

// Wraps the list in a timeline that calls the builder with the current time. All ticks of one
// timeline share the content passed in here, so a tick renews the times in the rows without
// grouping again.
Node SessionWindowView::sessionList(std::shared_ptr<const ListContent> content) const {
    auto model = model_;
    const MenuBarPalette rowPalette = palette();
    const AgentBotConditions robot = state_->options.robot;
    const std::shared_ptr<SessionRobotHolds> robots = state_->robots;
    const auto& c = colors();
    // Copied out of the palette so that the builder holds the colour itself and not a reference
    // obtained during this call.
    const Color secondary = c.secondaryText;
    // The rows are built again at every tick, so their times advance while the model stays.
    const platform::Executor exec = state_->options.executor;
    // The sections are built only as the list realises them, so a build costs little more than the
    // groups themselves; a section is one row, built with its rows.
    auto shared = std::move(content);
    return TimelineView(sessionListPeriod, [exec, model, rowPalette, robot, robots, secondary,
                                            shared](std::chrono::system_clock::time_point now) {
        // Identities and builder go together by position: build(i) must return the section named
        // by identities[i]. Folder parts come first, in the order of parts, and the background
        // section, if there is one, comes last.
        RowSource sections;
        // Each part of a folder: its group, its first row and how many rows it has.
        struct Part {
            std::size_t group;
            std::size_t first;
            std::size_t count;
        };
        // Shared because the builder below keeps using the parts after this tick's function has
        // returned.
        auto parts = std::make_shared<std::vector<Part>>();
        for (std::size_t g = 0; g < shared->groups.size(); ++g) {
            const std::size_t total = shared->groups[g].items.size();
            // Splits a large folder so that realising one section does not build all its rows.
            // With 50 rows per part, 120 sessions would give parts starting at 0, 50 and 100 with
            // 50, 50 and 20 rows. The test for zero lets an empty group through once, so it still
            // gets a section with its header.
            for (std::size_t first = 0; first == 0 || first < total; first += sessionRowsPerPart) {
                // The subtraction cannot wrap around: first is either zero or below total.
                parts->push_back({g, first, std::min(sessionRowsPerPart, total - first)});
                // The first part carries the bare group identity and later ones add "#1", "#2" and
                // so on, so a folder that grows past one part keeps the identity of its first
                // section.
                const std::string identity = "group:" + shared->groups[g].identity();
                sections.identities.push_back(
                    first == 0 ? identity : identity + "#" + std::to_string(first / sessionRowsPerPart));
            }
        }
        if (!shared->background.empty())
            sections.identities.emplace_back("background");
        // Read now: a section may be built later, when the list realises it.
        const bool expanded = model->backgroundExpanded();
        // Captures by value whatever a section needs, as the list may call it long after this
        // tick; sections realised late still use the time, calendar and expansion of the tick they
        // belong to.
        sections.build = [exec, model, rowPalette, robot, robots, secondary, shared, parts, now, expanded,
                          calendar = domain::AppCalendar::current()](std::size_t index) -> Node {
            const auto& shownGroups = shared->groups;
            const auto& shownBackground = shared->background;
            auto row = [&](const SessionItem& item) {
                // The menu's handler copies the item, since it runs after the row has been built
                // and the reference is gone.
                MenuItem trash = MenuItem::command(AppResources::tr("移到回收站"), [exec, model, item] {
                    startSessionWindowTask(exec, [model, item] { return model->moveToTrash(item); });
                });
                trash.symbol = "trash";
                // The robot's hold is looked up under a key made from the session's id, so a row
                // built again at the next tick asks for the same one instead of starting afresh.
                return Node(SessionRowView{item, rowPalette, now, robot, robots->hold("r." + item.id),
                                           calendar})
                    .id(item.id)
                    .contextMenu({std::move(trash)});
            };
            // Indexes below the number of parts are folder sections; the one index left is the
            // background section.
            if (index < parts->size()) {
                const Part& part = (*parts)[index];
                const SessionGroup& group = shownGroups[part.group];
                std::vector<Node> rows;
                rows.reserve(part.count);
                for (std::size_t i = part.first; i < part.first + part.count; ++i)
                    rows.push_back(row(group.items[i]));
                // Later parts get an empty header, so the folder's name appears once and its parts
                // read as one group.
                if (part.first > 0)
                    return Section(Node(), std::move(rows));
                return Section(Text(group.displayName).font(11, FontWeight::semibold).foreground(secondary),
                               std::move(rows));
            }
            // The header shows the full count even when collapsed. Its press reads the model's
            // current state, while the chevron uses the value captured for this tick.
            Node header =
                Button(
                    [model] { model->setBackgroundExpanded(!model->backgroundExpanded()); },
                    HStack(
                        VerticalAlignment::center, 4,
                        {
                            Symbol(expanded ? "chevron.down" : "chevron.right").font(9, FontWeight::semibold),
                            Text(AppResources::tr("后台任务")).font(11, FontWeight::semibold),
                            Text(std::to_string(shownBackground.size())).font(10),
                        })
                        .foreground(secondary)
                        .background(Rectangle().fill(Color::clear())))
                    .accessibilityIdentifier("session-background-toggle");
            std::vector<Node> rows;
            if (expanded)
                for (const SessionItem& item : shownBackground)
                    rows.push_back(row(item));
            return Section(std::move(header), std::move(rows));
        };
        // Read inside the timeline's builder, so the accessibility value is taken afresh at each
        // tick.
        const auto& selected = model->selectedID();
        return Node(List(std::move(sections),
                         Binding<std::string>([model] { return model->selectedID().value_or(""); },
                                              [model](std::string id) {
                                                  // The binding carries a plain string, so an empty
                                                  // one stands for no selection: the getter turns a
                                                  // missing id into "", and this turns "" back into a
                                                  // missing id.
                                                  model->setSelectedID(id.empty()
                                                                           ? std::nullopt
                                                                           : std::optional(std::move(id)));
                                              })))
            .accessibilityValue(selected.value_or(""));
    });
}

// sidebar() calls this only when the trash has rows, so there is no empty state here. Emptying
// merely raises the flag for the question, while restoring or deleting a single row starts its
// task directly.
Node SessionWindowView::trashSection() const {
    const auto& c = colors();
    auto model = model_;
    auto state = state_;
    const platform::Executor exec = state_->options.executor;
    // A reference into the model, used only while this call builds the nodes; the button handlers
    // below copy their row instead.
    const auto& rows = model_->trashRows();
    std::vector<Node> children;
    children.push_back(HStack(VerticalAlignment::center, 8,
                              {
                                  Text(AppResources::tr("回收站")).font(11, FontWeight::semibold),
                                  Text(std::to_string(rows.size())).font(10),
                                  Spacer(),
                                  Button([state] { state->confirmsEmptyTrash = true; },
                                         Text(AppResources::tr("清空")).font(10))
                                      .accessibilityIdentifier("zentrova.trash.empty"),
                              })
                           .foreground(c.secondaryText));
    for (const TrashRow& row : rows) {
        children.push_back(
            HStack(VerticalAlignment::center, 6,
                   {
                       Symbol("trash").font(10).foreground(c.secondaryText),
                       VStack(HorizontalAlignment::leading, 1,
                              {
                                  Text(row.title).font(11).foreground(c.primaryText).lineLimit(1),
                                  Text(remainingText(row.remainingDays)).font(9).foreground(c.secondaryText),
                              }),
                       Spacer(0),
                       Button(
                           [exec, model, row] {
                               // Acts on the row as it was when built, even if the trash has
                               // changed since.
                               startSessionWindowTask(exec,
                                                      [model, row] { return model->restoreTrash(row); });
                           },
                           Text(AppResources::tr("恢复")).font(10))
                           .accessibilityIdentifier("zentrova.trash.restore." + row.id),
                       Button(
                           [exec, model, row] {
                               // Starts without the question that guards emptying the whole trash.
                               startSessionWindowTask(exec, [model, row] { return model->purgeTrash(row); });
                           },
                           Text(AppResources::tr("删除")).font(10).foreground(c.destructive))
                           .accessibilityIdentifier("zentrova.trash.purge." + row.id),
                   })
                .accessibilityIdentifier("zentrova.trash.row." + row.id)
                .id(row.id));
    }
    FlexFrame wide;
    wide.maxWidth = infinity;
    wide.alignment = Alignment::leading();
    // The order matters: the padding lies inside the stretched frame and the background comes
    // last, so the panel fills the full width with its content inset.
    return VStack(HorizontalAlignment::leading, 4, std::move(children))
        .padding(6)
        .frame(wide)
        .background(RoundedRectangle(8).fill(c.panelFill));
}

// Reached when nothing is loading and both the groups and the background rows are empty, which can
// mean either no sessions at all or none that match.
Node SessionWindowView::emptyList() const {
    const auto& c = colors();
    // Looks at the model's items and not at the derived lists: with 5 items and a search that
    // matches none, the text suggests changing the search, while with 0 items it explains how to
    // start a session.
    const bool anySession = !model_->items().empty();
    return VStack(
               HorizontalAlignment::center, 8,
               {
                   Symbol("bubble.left.and.bubble.right").font(22).foreground(c.secondaryText),
                   Text(AppResources::tr(anySession ? "没有匹配的会话" : "还没有会话"))
                       .font(12, FontWeight::semibold)
                       .foreground(c.primaryText),
                   Text(AppResources::tr(
                            anySession ? "换个关键词或筛选条件试试。"
                                       : "在手机上发起一个任务，或在终端里运行 claude，会话就会出现在这里。"))
                       .font(11)
                       .foreground(c.secondaryText)
                       .multilineTextAlignment(TextAlignment::center)
                       .fixedSize(false, true),
               })
        .accessibilityIdentifier("zentrova.sessions.empty");
}

} // namespace zentrova::app
