/*
 * Turns a tool call into a result: session tools go to the caller's executor, machine tools to a
 * method here that uses the schedule or notification service. Methods that create or send check
 * their arguments first and the rate limits second, so a malformed call uses up no allowance. They
 * report trouble by throwing, and call turns the error into a failure text for the agent.
 * Creations also pass through createWithinCap, which counts and creates under one lock. Several
 * coroutines take parameters by reference, so their callers must keep those values alive until the
 * await ends.
 */
#include "app/MCP/McpToolRouter.hpp"

#include "app/MCP/McpPerSessionLimiter.hpp"
#include "app/MCP/McpServiceError.hpp"
#include "app/MCP/McpToolCatalog.hpp"
#include "app/Push/MirrorPushLimiter.hpp"
#include "platform/SecureRandom.hpp"
#include "platform/runtime/AsyncGate.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/text/Text.hpp"

#include <boost/asio/use_awaitable.hpp>

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace asio = boost::asio;
using zentrova::platform::Async;

namespace zentrova::app::mcp {

/// One lock per kind, held from the cap's listing to the end of the creation, so creations that run
/// at the same time never pass the cap together; a waiting creation blocks no thread.
struct McpToolRouter::CapLocks {
    // Two gates, so a slow creation of one kind does not hold up the other.
    platform::AsyncGate reminders;
    platform::AsyncGate schedules;
};

namespace {

constexpr const char* tooMany = "Too many requests. Wait a moment and try again";
// These two strings are the record kinds handed to the schedule service. Creation, listing,
// removal and pausing must use the same ones, and createWithinCap picks its lock and its message
// by comparing with them.
constexpr const char* reminderKind = "reminder";
constexpr const char* scheduleKind = "agent";

// Gives nullptr when the arguments are not an object or are empty, so callers can treat that just
// like a missing key.
const JSONValue* argument(const JSONValue& arguments, std::string_view key) {
    auto object = arguments.objectValue();
    if (object == nullptr || object->empty())
        return nullptr;
    return arguments[key];
}

// Also used when a required key is absent, so a missing value and one of the wrong type read the
// same to the agent.
McpServiceError notText(std::string_view key) {
    return McpServiceError::invalidArguments(std::string(key) + " must be text");
}

// Counts characters rather than bytes, and the maximum itself is allowed: with 200, a text of 200
// characters passes and one of 201 is refused. Nothing is cut or trimmed.
std::string checkedLength(const std::string& value, std::string_view key, std::size_t maximum) {
    if (platform::text::characterCount(value) > maximum)
        throw McpServiceError::invalidArguments(std::string(key) + " allows at most " +
                                                std::to_string(maximum) + " characters");
    return value;
}

// An empty string passes here; createReminder, createSchedule and notifyPhone refuse it themselves
// with a message of their own.
std::string requiredString(const JSONValue& arguments, std::string_view key, std::size_t maximum) {
    auto value = argument(arguments, key);
    if (value == nullptr || value->stringValue() == nullptr)
        throw notText(key);
    return checkedLength(*value->stringValue(), key, maximum);
}

// A missing key, null and an empty string all come back as nullopt, so the caller has one case for
// "not given". Any other value that is not text is an error.
std::optional<std::string> optionalString(const JSONValue& arguments, std::string_view key,
                                          std::size_t maximum) {
    auto value = argument(arguments, key);
    if (value == nullptr || value->isNull())
        return std::nullopt;
    if (value->stringValue() == nullptr)
        throw notText(key);
    if (value->stringValue()->empty())
        return std::nullopt;
    return checkedLength(*value->stringValue(), key, maximum);
}

// The parser returns either a rule or an error value; the error becomes an exception here so that
// it takes the same way out as the other argument checks.
ScheduleRule parsedRule(const JSONValue& value) {
    auto parsed = ScheduleRule::parse(value);
    if (auto error = std::get_if<McpArgumentError>(&parsed))
        throw McpServiceError::invalidArguments(error->message);
    return std::get<ScheduleRule>(std::move(parsed));
}

// For a record whose id is "r7" this gives ", id: r7", and the answer reads "Reminder created, id:
// r7". Without a usable id the sentence simply ends earlier, since the creation itself has
// succeeded.
std::string idSuffix(const JSONValue& record) {
    auto id = record["id"];
    if (id == nullptr || id->stringValue() == nullptr || id->stringValue()->empty())
        return {};
    return ", id: " + *id->stringValue();
}

// The cast drops any part of a millisecond: 1.9996 seconds after the epoch gives 1999.
std::int64_t epochMilliseconds(McpToolRouter::WallTime time) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

} // namespace

// The limiter per session and the cap locks are made here instead of being passed in, so they hold
// only among calls through this router and its copies. Two routers built separately over the same
// schedule service would count and lock apart from each other.
McpToolRouter::McpToolRouter(std::shared_ptr<McpScheduleServing> schedules,
                             std::shared_ptr<McpMachineNotifying> notify,
                             std::shared_ptr<McpSessionProxying> sessionProxy,
                             std::shared_ptr<MirrorPushLimiter> notifyLimiter,
                             std::shared_ptr<MirrorPushLimiter> createLimiter, std::function<WallTime()> now,
                             std::function<std::string()> newMessageId)
    : schedules_(std::move(schedules))
    , notify_(std::move(notify))
    , sessionProxy_(std::move(sessionProxy))
    , notifyLimiter_(std::move(notifyLimiter))
    , createLimiter_(std::move(createLimiter))
    , sessionCreateLimiter_(std::make_shared<McpPerSessionLimiter>(5, std::chrono::seconds(60)))
    , capLocks_(std::make_shared<CapLocks>())
    , now_(std::move(now))
    , newMessageId_(std::move(newMessageId)) {}

std::shared_ptr<MirrorPushLimiter> McpToolRouter::makeNotifyLimiter() {
    return std::make_shared<MirrorPushLimiter>(std::chrono::seconds(60), 6, std::chrono::seconds(300));
}

// Every creation uses the same key in this limiter, so a pause between uses of one key would make
// sessions wait for each other. The zero leaves only the total of ten a minute.
std::shared_ptr<MirrorPushLimiter> McpToolRouter::makeCreateLimiter() {
    return std::make_shared<MirrorPushLimiter>(std::chrono::seconds(0), 10, std::chrono::seconds(60));
}

// Changes only the letters A to Z; digits and hyphens stay as they are. It is the default source
// of message ids for notifyPhone.
std::string McpToolRouter::lowerCaseUUID() {
    auto text = platform::SecureRandom::upperCaseUUID();
    for (auto& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Takes its parameters by value because the coroutines it starts keep references to name, args and
// context. They live in this coroutine's frame until the inner await has finished.
Async<McpToolResult> McpToolRouter::call(std::string name, std::optional<JSONValue> arguments,
                                         McpRequestContext context) const {
    auto tool = McpToolCatalog::tool(name);
    if (tool == nullptr)
        co_return McpToolResult::failure("Unsupported tool: " + name);
    // A call without arguments is treated as one with an empty object, so the checks further down
    // need no case of their own for it.
    JSONValue args = arguments ? std::move(*arguments) : JSONValue(JSONValue::Object{});
    // Session tools return from here, before the try block below, which is why callSession has its
    // own set of handlers.
    if (tool->scope == McpToolScope::session) {
        auto forwarded = callSession(name, std::move(args), context);
        co_return co_await std::move(forwarded);
    }
    try {
        auto run = callMachine(name, args, context);
        co_return co_await std::move(run);
    } catch (const McpServiceError& error) {
        // A service error carries a message meant for the agent. Other exceptions get a general
        // sentence below, so their details do not reach it.
        co_return McpToolResult::failure(error.message);
    } catch (const platform::CancellationError&) {
        // Cancellation is passed on and not turned into a result, so that the calling coroutine
        // stops too. This handler must stay ahead of the general one, which could otherwise take
        // it for an ordinary failure.
        throw;
    } catch (const std::exception&) {
        co_return McpToolResult::failure("The operation failed. Try again");
    }
}

Async<McpToolResult> McpToolRouter::callSession(const std::string& name, JSONValue arguments,
                                                const McpRequestContext& context) const {
    // The proxy needs an executor to forward to, and it is dereferenced below, so a call without
    // one has to end here.
    if (!context.executor)
        co_return McpToolResult::failure(
            "This session does not support this operation (no session executor).");
    try {
        auto forwarded = sessionProxy_->call(name, std::move(arguments), *context.executor);
        co_return co_await std::move(forwarded);
    } catch (const McpServiceError& error) {
        co_return McpToolResult::failure(error.message);
    } catch (const platform::CancellationError&) {
        throw;
    } catch (const std::exception&) {
        co_return McpToolResult::failure("The session operation failed. Try again");
    }
}

Async<McpToolResult> McpToolRouter::callMachine(const std::string& name, const JSONValue& arguments,
                                                const McpRequestContext& context) const {
    // Real strings, because listRecords and removeRecord take the kind by reference and read it
    // again after their own await. A temporary made from the constant in the call would be gone by
    // then.
    const std::string reminders = reminderKind;
    const std::string schedules = scheduleKind;
    // Stays empty when no branch matches, which ends in the failure below. A new machine tool
    // therefore needs a branch here as well as its entry in the catalog.
    std::optional<Async<McpToolResult>> run;
    if (name == "remind_on_phone")
        run.emplace(createReminder(arguments, context));
    else if (name == "list_reminders")
        run.emplace(listRecords(reminders));
    else if (name == "cancel_reminder")
        run.emplace(removeRecord(arguments, reminders));
    else if (name == "notify_phone")
        run.emplace(notifyPhone(arguments, context));
    else if (name == "schedule_task")
        run.emplace(createSchedule(arguments, context));
    else if (name == "list_schedules")
        run.emplace(listRecords(schedules));
    else if (name == "pause_schedule")
        run.emplace(pauseSchedule(arguments));
    else if (name == "delete_schedule")
        run.emplace(removeRecord(arguments, schedules));
    if (!run)
        co_return McpToolResult::failure("Unsupported tool: " + name);
    co_return co_await std::move(*run);
}

// Callers without a session id share the key "mac" and so share one allowance. The session's limit
// is asked first, and a session that is over it never reaches the limiter shared by everyone. One
// reading of the clock serves both.
void McpToolRouter::allowCreate(const McpRequestContext& context) const {
    auto key = context.sessionId.value_or("mac");
    auto now = now_();
    if (!sessionCreateLimiter_->allow(key, now) || !createLimiter_->allow("create", now, false))
        throw McpServiceError::rejected(tooMany);
}

Async<JSONValue> McpToolRouter::createWithinCap(McpScheduleCreateRequest request) const {
    // The lock is chosen before the request is moved into the creation, and the reference stays
    // valid because the router holds capLocks_.
    auto& lock = request.kind == reminderKind ? capLocks_->reminders : capLocks_->schedules;
    const auto ticket = co_await lock.acquire();
    // The exception is kept and thrown again only after the release. Without this a refused or
    // failed creation would keep the lock, and later creations of that kind would wait for ever.
    std::exception_ptr failure;
    JSONValue created;
    try {
        // Left empty when the listing fails, which skips the cap check; that is different from a
        // count of zero.
        std::optional<std::size_t> existing;
        try {
            auto listing = schedules_->list(request.kind);
            existing = (co_await std::move(listing)).size();
        } catch (const platform::CancellationError&) {
            // Cancellation must not be swallowed like a failed listing, or the record would still
            // be created for a call that was given up.
            throw;
        } catch (const std::exception&) {
            // A listing that fails does not stand in the way of the creation.
        }
        // With 49 records the creation goes ahead and makes the fiftieth; with 50 it is refused.
        // The messages spell out the number, so they have to change together with capPerKind.
        if (existing && *existing >= capPerKind)
            throw McpServiceError::rejected(request.kind == reminderKind
                                                ? "Reminder limit reached (at most 50)"
                                                : "Scheduled task limit reached (at most 50)");
        auto creation = schedules_->create(std::move(request));
        created = co_await std::move(creation);
    } catch (...) {
        failure = std::current_exception();
    }
    // Reached after success and failure alike, and only once the creation has finished, so the
    // next one in line counts the new record.
    lock.release(ticket);
    if (failure)
        std::rethrow_exception(failure);
    co_return created;
}

Async<McpToolResult> McpToolRouter::createReminder(const JSONValue& arguments,
                                                   const McpRequestContext& context) const {
    // A rule takes precedence over inMinutes, and a null rule counts as not given. The rule is
    // complete before allowCreate runs, so a mistake in it costs no allowance.
    auto text = requiredString(arguments, "text", 200);
    if (text.empty())
        throw McpServiceError::invalidArguments("text must not be empty");
    std::optional<ScheduleRule> rule;
    auto ruleArgument = argument(arguments, "rule");
    if (ruleArgument != nullptr && !ruleArgument->isNull()) {
        rule = parsedRule(*ruleArgument);
    } else if (auto minutes = argument(arguments, "inMinutes");
               minutes != nullptr && minutes->wholeNumber()) {
        // The upper bound is 10080 minutes, seven days, which also keeps the multiplication small.
        // For inMinutes 10 the reminder is due 10 * 60000 = 600000 milliseconds after the present
        // time.
        auto count = *minutes->wholeNumber();
        if (count < 1 || count > 10080)
            throw McpServiceError::invalidArguments("inMinutes must be between 1 and 10080");
        rule = ScheduleRule::once(epochMilliseconds(now_()) + count * 60000);
    } else {
        // Also reached when inMinutes is there but is not a whole number.
        throw McpServiceError::invalidArguments("Provide rule or inMinutes");
    }
    allowCreate(context);
    // Filled by position: the three empty members are the places where createSchedule puts the
    // prompt, the agent and the project path.
    McpScheduleCreateRequest request{reminderKind, std::move(text),   std::nullopt,
                                     std::nullopt, std::nullopt,      std::move(*rule),
                                     true,         context.sessionId, context.agent};
    auto creation = createWithinCap(std::move(request));
    auto record = co_await std::move(creation);
    co_return McpToolResult::success("Reminder created" + idSuffix(record), record);
}

// Unlike a reminder, a task has no shorthand in minutes and must come with a rule.
Async<McpToolResult> McpToolRouter::createSchedule(const JSONValue& arguments,
                                                   const McpRequestContext& context) const {
    auto prompt = requiredString(arguments, "prompt", 4000);
    if (prompt.empty())
        throw McpServiceError::invalidArguments("prompt must not be empty");
    auto ruleArgument = argument(arguments, "rule");
    if (ruleArgument == nullptr || ruleArgument->isNull())
        throw McpServiceError::invalidArguments("Provide rule");
    auto rule = parsedRule(*ruleArgument);
    // Agent and project path start from the caller's context and are replaced only by a text
    // argument, so a task runs as its caller would unless told otherwise.
    std::optional<std::string> agent = context.agent;
    if (auto value = argument(arguments, "agent"); value != nullptr && value->stringValue() != nullptr)
        agent = *value->stringValue();
    std::optional<std::string> projectPath = context.cwd;
    if (auto value = argument(arguments, "projectPath"); value != nullptr && value->stringValue() != nullptr)
        projectPath = *value->stringValue();
    bool enabled = true;
    if (auto value = argument(arguments, "enabled"); value != nullptr && value->boolValue() != nullptr)
        enabled = *value->boolValue();
    allowCreate(context);
    // The agent appears twice: the first may come from the arguments, while the last is the
    // caller's own and is not affected by them.
    McpScheduleCreateRequest request{scheduleKind,     std::nullopt,           std::move(prompt),
                                     std::move(agent), std::move(projectPath), std::move(rule),
                                     enabled,          context.sessionId,      context.agent};
    auto creation = createWithinCap(std::move(request));
    auto record = co_await std::move(creation);
    co_return McpToolResult::success("Scheduled task created" + idSuffix(record), record);
}

Async<McpToolResult> McpToolRouter::listRecords(const std::string& kind) const {
    auto listing = schedules_->list(kind);
    auto records = co_await std::move(listing);
    // The records are copied into one array that serves twice, as the text the agent reads and as
    // the structured detail.
    JSONValue array(JSONValue::Array(records.begin(), records.end()));
    auto text = array.serialized();
    // The text becomes a JSON string in the reply, and JSON has to be valid UTF-8, so a listing
    // that is not is shown as an empty array.
    if (!platform::text::isValidUTF8(text))
        text = "[]";
    // Clients accept only an object as structured content: the records go under the daemon's own name.
    JSONValue structured(JSONValue::Object{{kind == reminderKind ? "reminders" : "schedules", array}});
    co_return McpToolResult::success(std::move(text), std::move(structured));
}

// Serves both kinds. The kind goes to the service along with the id and also chooses the wording;
// the success text is reached only if the removal did not throw.
Async<McpToolResult> McpToolRouter::removeRecord(const JSONValue& arguments, const std::string& kind) const {
    auto id = requiredString(arguments, "id", 200);
    auto removal = schedules_->remove(std::move(id), kind);
    co_await std::move(removal);
    co_return McpToolResult::success(kind == reminderKind ? "Reminder cancelled" : "Scheduled task deleted");
}

// Works in both directions: enabled false pauses the task and true resumes it. The flag has no
// default, since guessing it could do the opposite of what was asked.
Async<McpToolResult> McpToolRouter::pauseSchedule(const JSONValue& arguments) const {
    auto id = requiredString(arguments, "id", 200);
    auto value = argument(arguments, "enabled");
    if (value == nullptr || value->boolValue() == nullptr)
        throw McpServiceError::invalidArguments("enabled must be a boolean");
    bool enabled = *value->boolValue();
    auto change = schedules_->setEnabled(std::move(id), enabled, scheduleKind);
    co_await std::move(change);
    co_return McpToolResult::success(enabled ? "Scheduled task resumed" : "Scheduled task paused");
}

Async<McpToolResult> McpToolRouter::notifyPhone(const JSONValue& arguments,
                                                const McpRequestContext& context) const {
    auto body = requiredString(arguments, "body", 180);
    if (body.empty())
        throw McpServiceError::invalidArguments("body must not be empty");
    auto title = optionalString(arguments, "title", 80);
    // The level stays info when no kind is given; a text other than the two known ones is refused.
    auto level = McpNotifyKind::info;
    if (auto kind = argument(arguments, "kind"); kind != nullptr && kind->stringValue() != nullptr) {
        if (*kind->stringValue() == "warning")
            level = McpNotifyKind::warning;
        else if (*kind->stringValue() != "info")
            throw McpServiceError::invalidArguments("kind must be info or warning");
    }
    // Asked last, after every argument check, because an allowed message uses up the session's one
    // per minute. Callers without a session id share the key "mac".
    if (!notifyLimiter_->allow(context.sessionId.value_or("mac"), now_(), false))
        throw McpServiceError::rejected(tooMany);
    McpPhoneMessage message{newMessageId_(), std::move(title), std::move(body),
                            level,           context.agent,    context.sessionId};
    auto sending = notify_->notify(std::move(message));
    auto delivery = co_await std::move(sending);
    // The order decides the answer: a duplicate is reported whatever the other fields say, then a
    // push to at least one device, then a synced inbox. With no devices and synced true, the agent
    // learns that the phone's owner must open the app.
    if (delivery.duplicate)
        co_return McpToolResult::success("This message was already sent");
    if (delivery.devices > 0)
        co_return McpToolResult::success("Sent to the phone");
    if (delivery.synced)
        co_return McpToolResult::success(
            "Saved to the phone's notification inbox (no push device is available; open the app to see it)");
    co_return McpToolResult::success(
        "Saved on the computer; it will sync to the notification inbox when the phone is online");
}

} // namespace zentrova::app::mcp
