#pragma once
// Everything of the schedule and prompt-queue calls except the transport: the call names, the
// parameters text and the reading and checking of every answer. Schedule calls go to a computer,
// queue calls to one running session; the caller sends them and hands each answer here.

#include "kit/Tasks/Schedule.hpp"
#include "kit/Tasks/SessionQueueSnapshot.hpp"
#include "kit/Tasks/TaskRPCError.hpp"
#include "platform/JsonFwd.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::kit::TaskRPC {

inline constexpr std::string_view scheduleList = "schedule-list";
inline constexpr std::string_view scheduleCreate = "schedule-create";
inline constexpr std::string_view scheduleUpdate = "schedule-update";
inline constexpr std::string_view scheduleDelete = "schedule-delete";
inline constexpr std::string_view schedulePause = "schedule-pause";
inline constexpr std::string_view queueList = "queueList";
inline constexpr std::string_view queueAdd = "queueAdd";
inline constexpr std::string_view queueRemove = "queueRemove";
inline constexpr std::string_view queueSendNow = "queueSendNow";
inline constexpr std::string_view queueReorder = "queueReorder";

/// Compact text with sorted keys; "{}" when the parameters cannot be written.
std::string json(const platform::Json& params);

/// The answer as a JSON object; throws TaskRPCError: remote for a string "error" member (before any
/// other check), malformed when the answer is no JSON object.
platform::Json object(std::string_view answer);

/// A schedule object read tolerantly; nothing without a non-empty "id" and a readable "rule".
std::optional<Schedule> parseSchedule(const platform::Json& object);
/// The schedule given as the whole answer (create, update, pause).
Schedule parseScheduleReply(std::string_view answer);
/// The "schedules" array of a list answer; elements that hold no schedule are skipped.
std::vector<Schedule> parseScheduleList(std::string_view answer);
/// A delete answer: a string "error" refuses the delete with remote; any other answer, JSON or not,
/// means the computer deleted it.
void checkDeleteReply(std::string_view answer);

/// Throws malformed without an "items" array, with a non-string "sessionId", with an item of
/// empty id or text, or with two items of one id. Unreadable items are dropped.
SessionQueueSnapshot queueSnapshot(const platform::Json& object, const std::string& fallbackSessionId);
SessionQueueSnapshot parseQueue(std::string_view answer, const std::string& fallbackSessionId);
/// A queueAdd answer for the text sent: the queue must be whole and hold that text.
SessionQueueSnapshot parseEnqueue(std::string_view answer, const std::string& sessionId,
                                  const std::string& text);
/// A queueSendNow answer for the id sent: the session and id must echo and the prompt must have left.
SessionQueueSnapshot parseDispatch(std::string_view answer, const std::string& sessionId,
                                   const std::string& id);

} // namespace zentrova::kit::TaskRPC
