/*
 * Merges the schedules and prompt queues of several computers into one sorted board and answers
 * the questions the screen asks of it. merge fixes the order once; the filters keep that order,
 * history sorts its own copy by run time, and the counts and summary line are computed from the
 * stored lists on each call. TaskInboxLink separately matches one board entry to an inbox message.
 */
#include "kit/Tasks/TaskBoard.hpp"

#include "kit/Localization/KitResources.hpp"
#include "platform/text/Text.hpp"

#include <algorithm>
#include <limits>
#include <set>

namespace zentrova::kit {

namespace {

// Unicode scalar order, canonically equivalent texts alike: UTF-8 bytes of the composed forms.
int taskTextOrder(const std::string& a, const std::string& b) {
    const auto ca = platform::text::nfc(a);
    const auto cb = platform::text::nfc(b);
    // std::string compares its characters as unsigned bytes, which for UTF-8 gives the same order
    // as the scalar values.
    return ca < cb ? -1 : (cb < ca ? 1 : 0);
}

// Counts prompts, not cards: two cards holding 3 and 1 prompts give 4.
std::int64_t taskItemTotal(const std::vector<TaskQueueCard>& cards) {
    std::int64_t total = 0;
    for (const auto& card : cards)
        total += static_cast<std::int64_t>(card.queue.items.size());
    return total;
}

} // namespace

std::string title(TaskFilter filter) {
    switch (filter) {
    case TaskFilter::all:
        return KitResources::tr("全部");
    case TaskFilter::scheduled:
        return KitResources::tr("定时");
    case TaskFilter::reminder:
        return KitResources::tr("提醒");
    case TaskFilter::queue:
        return KitResources::tr("排队");
    case TaskFilter::history:
        return KitResources::tr("记录");
    }
    return {};
}

TaskBoard TaskBoard::merge(const std::vector<std::pair<TaskComputer, std::vector<Schedule>>>& schedules,
                           const std::vector<TaskQueueCard>& queues) {
    TaskBoard board;
    std::set<std::string> seen;
    for (const auto& [computer, list] : schedules)
        for (const auto& schedule : list) {
            TaskEntry entry{computer, schedule};
            // The id joins computer and schedule, so the same schedule id on two computers stays
            // as two entries, while a repeat on one computer is dropped.
            if (seen.insert(entry.id()).second)
                board.entries.push_back(std::move(entry));
        }
    std::sort(board.entries.begin(), board.entries.end(), [](const TaskEntry& a, const TaskEntry& b) {
        if (a.schedule.enabled != b.schedule.enabled)
            return a.schedule.enabled;
        // A missing next run counts as the largest possible time, which places it behind the dated
        // entries of its enabled or disabled group.
        const auto na = a.schedule.nextRun.value_or(std::numeric_limits<std::int64_t>::max());
        const auto nb = b.schedule.nextRun.value_or(std::numeric_limits<std::int64_t>::max());
        if (na != nb)
            return na < nb;
        // std::sort promises no order for equal elements, so the id settles entries with the same
        // run time.
        return taskTextOrder(a.id(), b.id()) < 0;
    });
    for (const auto& card : queues)
        if (!card.queue.items.empty())
            board.queues.push_back(card);
    std::sort(board.queues.begin(), board.queues.end(), [](const TaskQueueCard& a, const TaskQueueCard& b) {
        // The result is nonzero only when the names differ, so equal names fall through to the
        // title and then to the id.
        if (const auto byName = taskTextOrder(a.computer.name, b.computer.name))
            return byName < 0;
        if (const auto byTitle = taskTextOrder(a.sessionTitle, b.sessionTitle))
            return byTitle < 0;
        return taskTextOrder(a.id(), b.id()) < 0;
    });
    return board;
}

std::vector<TaskEntry> TaskBoard::entriesFor(TaskFilter filter) const {
    std::vector<TaskEntry> out;
    // The queue and history filters match none of these conditions and give an empty list.
    for (const auto& entry : entries)
        if (filter == TaskFilter::all ||
            (filter == TaskFilter::scheduled && entry.schedule.kind == ScheduleKind::agent) ||
            (filter == TaskFilter::reminder && entry.schedule.kind == ScheduleKind::reminder))
            out.push_back(entry);
    return out;
}

std::vector<TaskQueueCard> TaskBoard::queuesFor(TaskFilter filter) const {
    if (filter == TaskFilter::all || filter == TaskFilter::queue)
        return queues;
    return {};
}

std::vector<TaskEntry> TaskBoard::history() const {
    // Sorting pointers avoids moving whole entries around. They stay valid because nothing changes
    // the entries vector before the copies are made.
    std::vector<std::pair<std::int64_t, const TaskEntry*>> runs;
    for (const auto& entry : entries)
        if (const auto& result = entry.schedule.lastResult)
            runs.emplace_back(result->at, &entry);
    // The stable sort leaves runs with the same time in board order.
    std::stable_sort(runs.begin(), runs.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<TaskEntry> out;
    out.reserve(runs.size());
    for (const auto& [at, entry] : runs)
        out.push_back(*entry);
    return out;
}

// Disabled schedules count too, as only the kind is tested.
std::int64_t TaskBoard::scheduledCount() const {
    return std::count_if(entries.begin(), entries.end(),
                         [](const TaskEntry& e) { return e.schedule.kind == ScheduleKind::agent; });
}

std::int64_t TaskBoard::reminderCount() const {
    return std::count_if(entries.begin(), entries.end(),
                         [](const TaskEntry& e) { return e.schedule.kind == ScheduleKind::reminder; });
}

std::int64_t TaskBoard::queuedCount() const {
    return taskItemTotal(queues);
}

// Zero counts are left out, so 2 agent schedules, no reminders and 5 prompts give two parts with
// one separator between them.
std::string TaskBoard::summaryLine() const {
    std::vector<std::string> parts;
    if (const auto count = scheduledCount(); count > 0)
        parts.push_back(KitResources::tr("%lld 个定时", {count}));
    if (const auto count = reminderCount(); count > 0)
        parts.push_back(KitResources::tr("%lld 个提醒", {count}));
    if (const auto count = taskItemTotal(queues); count > 0)
        parts.push_back(KitResources::tr("%lld 条排队", {count}));
    std::string line;
    for (std::size_t i = 0; i < parts.size(); ++i)
        line += (i ? " \u00B7 " : "") + parts[i];
    return line;
}

std::optional<std::string> TaskInboxLink::messageID(const TaskEntry& entry,
                                                    const std::vector<AgentInboxMessage>& messages) {
    // The messages may come in any order, since the whole list is scanned. The strict comparison
    // keeps the first of two messages with the same creation time, and the machine test shuts out
    // equal ids from other computers.
    const auto newest = [&](auto&& matches) -> std::optional<std::string> {
        const AgentInboxMessage* best = nullptr;
        for (const auto& message : messages)
            if (message.machineId == entry.computer.id && matches(message) &&
                (best == nullptr || message.createdAt > best->createdAt))
                best = &message;
        if (best == nullptr)
            return std::nullopt;
        return best->id;
    };
    // A match by schedule wins even when the session has a newer message.
    if (auto bySchedule =
            newest([&](const AgentInboxMessage& m) { return m.scheduleId == entry.schedule.id; }))
        return bySchedule;
    if (entry.schedule.lastResult && entry.schedule.lastResult->sessionId) {
        const auto& session = *entry.schedule.lastResult->sessionId;
        return newest([&](const AgentInboxMessage& m) { return m.sessionId == session; });
    }
    return std::nullopt;
}

} // namespace zentrova::kit
