#pragma once
// The phone's one board over every computer's schedules and every non-empty prompt queue, with its
// filter tabs, summary line and run history; and the inbox message that belongs to a board entry.

#include "kit/Inbox/AgentInboxMessage.hpp"
#include "kit/Tasks/Schedule.hpp"
#include "kit/Tasks/SessionQueueSnapshot.hpp"
#include "platform/WireEnum.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zentrova::kit {

struct TaskComputer {
    std::string id;
    std::string name;
    friend bool operator==(const TaskComputer&, const TaskComputer&) = default;
};

struct TaskEntry {
    TaskComputer computer;
    Schedule schedule;
    /// The computer id, "/" and the schedule id.
    std::string id() const { return computer.id + "/" + schedule.id; }
    friend bool operator==(const TaskEntry&, const TaskEntry&) = default;
};

struct TaskQueueCard {
    TaskComputer computer;
    std::string sessionTitle;
    std::optional<std::string> agent;
    SessionQueueSnapshot queue;
    std::string id() const { return computer.id + "/" + queue.sessionId; }
    friend bool operator==(const TaskQueueCard&, const TaskQueueCard&) = default;
};

enum class TaskFilter { all, scheduled, reminder, queue, history };
inline constexpr auto taskFilterWire = platform::makeWireTable<TaskFilter>(
    std::pair{TaskFilter::all, "all"}, std::pair{TaskFilter::scheduled, "scheduled"},
    std::pair{TaskFilter::reminder, "reminder"}, std::pair{TaskFilter::queue, "queue"},
    std::pair{TaskFilter::history, "history"});
/// The tab's localised title.
std::string title(TaskFilter filter);

struct TaskBoard {
    std::vector<TaskEntry> entries;
    std::vector<TaskQueueCard> queues;

    /// One entry per computer and schedule id (the first wins), enabled first, then by next run
    /// (none last), then by id; the non-empty queues by computer name, session title and id.
    static TaskBoard merge(const std::vector<std::pair<TaskComputer, std::vector<Schedule>>>& schedules,
                           const std::vector<TaskQueueCard>& queues);

    std::vector<TaskEntry> entriesFor(TaskFilter filter) const;
    std::vector<TaskQueueCard> queuesFor(TaskFilter filter) const;
    /// The entries with a last result, most recent first.
    std::vector<TaskEntry> history() const;
    std::int64_t scheduledCount() const;
    std::int64_t reminderCount() const;
    std::int64_t queuedCount() const;
    bool isEmpty() const { return entries.empty() && queues.empty(); }
    /// Up to three counts joined by " · "; empty for an empty board.
    std::string summaryLine() const;

    friend bool operator==(const TaskBoard&, const TaskBoard&) = default;
};

namespace TaskInboxLink {
/// The newest message of the entry's schedule on its computer, else the newest of its last run's
/// session there; nothing otherwise.
std::optional<std::string> messageID(const TaskEntry& entry, const std::vector<AgentInboxMessage>& messages);
} // namespace TaskInboxLink

} // namespace zentrova::kit
