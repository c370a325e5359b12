// The schedules of a computer, the prompt queue of a running session and the capability calls by
// name: each operation is one sealed remote call to the computer's daemon, its parameters and answer
// read by the task codec. Schedule and capability calls are addressed to the computer and sealed with
// its key, queue calls to the session with the session's key; a failure changes no engine state.

#include "domain/Zent/ZentRPC.hpp"
#include "kit/Sync/SyncError.hpp"
#include "kit/SyncEngine/SyncCoordinator.hpp"
#include "kit/Tasks/Schedule.hpp"
#include "kit/Tasks/ScheduleDraft.hpp"
#include "kit/Tasks/SessionQueueSnapshot.hpp"
#include "kit/Tasks/TaskRPC.hpp"
#include "platform/Json.hpp"

namespace zentrova::kit {

namespace {

using platform::Async;
using platform::Bytes;
using platform::Json;

std::string answerText(const Bytes& answer) {
    return platform::textOf(answer);
}

/// The schedule a create, update or pause answer carries at its top level.
Schedule scheduleOfAnswer(const Bytes& answer) {
    // TaskRPC::object turns the answer text into the JSON object first; an object that does not
    // parse as a schedule is then reported as malformed, so callers never receive a half-read
    // schedule.
    const Json object = TaskRPC::object(answerText(answer));
    auto schedule = TaskRPC::parseSchedule(object);
    if (!schedule)
        throw TaskRPCError::malformed();
    return std::move(*schedule);
}

} // namespace

// Has to be entered on the strand, which the schedule operations ensure by calling it from a body
// run through isolated. Everything taken from engine state is read before the first suspension. It
// returns the answer bytes as they came; parsing is left to the caller.
Async<Bytes> SyncCoordinator::taskMachineCall(std::string machineId, std::string_view method, Json params) {
    assertOnStrand();
    // The iterator is valid only up to the await, so the encryptor is drawn from it right away and
    // nothing refers to the map later.
    auto machine = machineCryptos.find(machineId);
    if (machine == machineCryptos.end())
        throw SyncError::of(SyncError::Code::machineUnavailable);
    SyncRealtimeTransport::Encryptor encryptor = machine->second.encryptor();
    std::string text = TaskRPC::json(params);
    std::string name(method);
    // The local handle stays in the coroutine frame until the call returns, apart from whatever
    // happens to the member in the meantime.
    auto transport = realtime;
    co_return co_await transport->machineRPC(std::move(machineId), std::move(name), std::move(text),
                                             std::move(encryptor));
}

// Queue calls go through here except sending at once, which has its own answer format. The method
// view is compared again after the await, so its characters must outlive the call; the callers
// pass TaskRPC constants. The params are likewise kept for reading the answer.
Async<SessionQueueSnapshot> SyncCoordinator::taskSessionCall(std::string sessionId, std::string_view method,
                                                             Json params) {
    assertOnStrand();
    // The session's own key seals the call. Without one the operation fails before anything is
    // sent.
    auto sessionCrypto = crypto(sessionId);
    if (!sessionCrypto)
        throw SyncError::of(SyncError::Code::sessionUnavailable);
    SyncRealtimeTransport::Encryptor encryptor = sessionCrypto->encryptor();
    std::string text = TaskRPC::json(params);
    std::string name(method);
    auto transport = realtime;
    const Bytes answer =
        co_await transport->sessionRPC(sessionId, std::move(name), std::move(text), std::move(encryptor));
    // An add answer is parsed together with the text that was sent, which is why that text is read
    // back from params. This path returns at once and skips the session check below; an add
    // without a string text would be read as an ordinary queue answer.
    if (method == TaskRPC::queueAdd) {
        if (auto sent = params.find("text"); sent != params.end() && sent->is_string())
            co_return TaskRPC::parseEnqueue(answerText(answer), sessionId, sent->get<std::string>());
    }
    auto queue = TaskRPC::queueSnapshot(TaskRPC::object(answerText(answer)), sessionId);
    // The daemon answers for the session it was asked about; a queue of another one is not this one's.
    if (queue.sessionId != sessionId)
        throw TaskRPCError::malformed();
    co_return queue;
}

Async<std::vector<Schedule>> SyncCoordinator::scheduleList(std::string machineId) {
    std::function<Async<std::vector<Schedule>>()> body =
        [this, machineId = std::move(machineId)]() -> Async<std::vector<Schedule>> {
        // Listing takes no arguments, yet an empty JSON object is sent, so the daemon gets an
        // object here as in the other schedule calls.
        Json params = Json::object();
        const Bytes answer = co_await taskMachineCall(machineId, TaskRPC::scheduleList, std::move(params));
        co_return TaskRPC::parseScheduleList(answerText(answer));
    };
    co_return co_await isolated<std::vector<Schedule>>(std::move(body));
}

// The parameters are built from the draft when the lambda is created, so the draft itself is not
// carried into the isolated body. The result is the schedule as the daemon answered it, not the
// draft that was sent.
Async<Schedule> SyncCoordinator::scheduleCreate(std::string machineId, ScheduleDraft draft) {
    std::function<Async<Schedule>()> body = [this, machineId = std::move(machineId),
                                             params = draft.createParams()]() -> Async<Schedule> {
        // params is a const capture here, so the call gets a copy and the closure keeps its own.
        const Bytes answer = co_await taskMachineCall(machineId, TaskRPC::scheduleCreate, params);
        co_return scheduleOfAnswer(answer);
    };
    co_return co_await isolated<Schedule>(std::move(body));
}

// Works like scheduleCreate, except that the id is worked into the parameters, so the daemon
// learns from them which schedule to change.
Async<Schedule> SyncCoordinator::scheduleUpdate(std::string machineId, std::string id, ScheduleDraft draft) {
    std::function<Async<Schedule>()> body = [this, machineId = std::move(machineId),
                                             params = draft.updateParams(id)]() -> Async<Schedule> {
        const Bytes answer = co_await taskMachineCall(machineId, TaskRPC::scheduleUpdate, params);
        co_return scheduleOfAnswer(answer);
    };
    co_return co_await isolated<Schedule>(std::move(body));
}

// There is no schedule to return, so success simply means that the call did not fail and
// checkDeleteReply did not object to the answer. For id "a" the parameters are {"id":"a"}.
Async<void> SyncCoordinator::scheduleDelete(std::string machineId, std::string id) {
    Json params = Json::object();
    params["id"] = std::move(id);
    std::function<Async<void>()> body = [this, machineId = std::move(machineId),
                                         params = std::move(params)]() -> Async<void> {
        const Bytes answer = co_await taskMachineCall(machineId, TaskRPC::scheduleDelete, params);
        // A computer that refuses the delete says so with an "error" text; the schedule is still there.
        TaskRPC::checkDeleteReply(answerText(answer));
    };
    co_await isolated(std::move(body));
}

// One remote method serves both directions: enabled is sent as given, so false and true go out
// under the same name. The returned schedule comes from the daemon's answer, so callers should
// take its state from there and not from the flag they passed.
Async<Schedule> SyncCoordinator::schedulePause(std::string machineId, std::string id, bool enabled) {
    Json params = Json::object();
    params["id"] = std::move(id);
    params["enabled"] = enabled;
    std::function<Async<Schedule>()> body = [this, machineId = std::move(machineId),
                                             params = std::move(params)]() -> Async<Schedule> {
        const Bytes answer = co_await taskMachineCall(machineId, TaskRPC::schedulePause, params);
        co_return scheduleOfAnswer(answer);
    };
    co_return co_await isolated<Schedule>(std::move(body));
}

// The result is the complete queue as a snapshot, as it is for the other queue operations, so a
// caller can replace what it shows instead of patching it.
Async<SessionQueueSnapshot> SyncCoordinator::queueList(std::string sessionId) {
    std::function<Async<SessionQueueSnapshot>()> body =
        [this, sessionId = std::move(sessionId)]() -> Async<SessionQueueSnapshot> {
        Json params = Json::object();
        co_return co_await taskSessionCall(sessionId, TaskRPC::queueList, std::move(params));
    };
    co_return co_await isolated<SessionQueueSnapshot>(std::move(body));
}

Async<SessionQueueSnapshot> SyncCoordinator::queueAdd(std::string sessionId, std::string text) {
    Json params = Json::object();
    // The key has to stay "text": taskSessionCall looks it up under that name to pair the add
    // answer with the prompt that was sent.
    params["text"] = std::move(text);
    std::function<Async<SessionQueueSnapshot>()> body =
        [this, sessionId = std::move(sessionId),
         params = std::move(params)]() -> Async<SessionQueueSnapshot> {
        co_return co_await taskSessionCall(sessionId, TaskRPC::queueAdd, params);
    };
    co_return co_await isolated<SessionQueueSnapshot>(std::move(body));
}

// The id names the queued prompt, not the session; the session is addressed by the call itself and
// does not appear in the parameters.
Async<SessionQueueSnapshot> SyncCoordinator::queueRemove(std::string sessionId, std::string id) {
    Json params = Json::object();
    params["id"] = std::move(id);
    std::function<Async<SessionQueueSnapshot>()> body =
        [this, sessionId = std::move(sessionId),
         params = std::move(params)]() -> Async<SessionQueueSnapshot> {
        co_return co_await taskSessionCall(sessionId, TaskRPC::queueRemove, params);
    };
    co_return co_await isolated<SessionQueueSnapshot>(std::move(body));
}

// The ids are sent as an array in exactly the order given, so for {"b","a"} the daemon sees "b"
// first. No check against the current queue is made here.
Async<SessionQueueSnapshot> SyncCoordinator::queueReorder(std::string sessionId,
                                                          std::vector<std::string> ids) {
    Json params = Json::object();
    params["ids"] = std::move(ids);
    std::function<Async<SessionQueueSnapshot>()> body =
        [this, sessionId = std::move(sessionId),
         params = std::move(params)]() -> Async<SessionQueueSnapshot> {
        co_return co_await taskSessionCall(sessionId, TaskRPC::queueReorder, params);
    };
    co_return co_await isolated<SessionQueueSnapshot>(std::move(body));
}

// Repeats the steps of taskSessionCall instead of using it, because the answer is a dispatch
// result that parseDispatch reads with the id of the prompt. The id therefore has to remain
// available after the await, which the capture provides.
Async<SessionQueueSnapshot> SyncCoordinator::queueSendNow(std::string sessionId, std::string id) {
    std::function<Async<SessionQueueSnapshot>()> body =
        [this, sessionId = std::move(sessionId), id = std::move(id)]() -> Async<SessionQueueSnapshot> {
        assertOnStrand();
        // An empty id is refused before any key is used or call made, with the same error as a
        // session that has no key, so the two cannot be told apart by the code.
        if (id.empty())
            throw SyncError::of(SyncError::Code::sessionUnavailable);
        auto sessionCrypto = crypto(sessionId);
        if (!sessionCrypto)
            throw SyncError::of(SyncError::Code::sessionUnavailable);
        Json params = Json::object();
        params["id"] = id;
        SyncRealtimeTransport::Encryptor encryptor = sessionCrypto->encryptor();
        std::string text = TaskRPC::json(params);
        std::string name(TaskRPC::queueSendNow);
        auto transport = realtime;
        const Bytes answer =
            co_await transport->sessionRPC(sessionId, std::move(name), std::move(text), std::move(encryptor));
        co_return TaskRPC::parseDispatch(answerText(answer), sessionId, id);
    };
    co_return co_await isolated<SessionQueueSnapshot>(std::move(body));
}

// The parameters are passed on as the JSON text the caller supplied and the answer comes back as
// raw bytes, so both formats are the caller's concern. Only the choice of key and of the time
// limit happens here.
Async<Bytes> SyncCoordinator::capabilityCall(std::string machineId, std::string method,
                                             std::string paramsJSON) {
    std::function<Async<Bytes>()> body = [this, machineId = std::move(machineId), method = std::move(method),
                                          paramsJSON = std::move(paramsJSON)]() -> Async<Bytes> {
        assertOnStrand();
        auto machine = machineCryptos.find(machineId);
        if (machine == machineCryptos.end())
            throw SyncError::of(SyncError::Code::machineUnavailable);
        SyncRealtimeTransport::Encryptor encryptor = machine->second.encryptor();
        // A default timeout leaves the limit to the transport. Only the enable method gets the
        // engine's own value, and it is recognised by its wire name, so the comparison must use
        // the same name table as the callers.
        SyncRealtimeTransport::Timeout timeout;
        if (method == domain::ZentRPC::methodNames.name(domain::ZentRPC::Method::enable))
            timeout = capabilityEnableTimeout;
        auto transport = realtime;
        co_return co_await transport->machineRPC(machineId, method, paramsJSON, std::move(encryptor),
                                                 timeout);
    };
    co_return co_await isolated<Bytes>(std::move(body));
}

} // namespace zentrova::kit
