/*
 * Turns each public method of `ZentClient` into one remote call with a typed answer. An operation
 * looks up its wire name through `zentMethod`, moves its arguments into a JSON object and hands
 * both to `call`, whose template argument fixes the answer type. Operations aimed at one assistant
 * wrap their params in `scoped`, while enabling, disabling and managing assistants send theirs
 * unwrapped. Where the wanted record sits inside an envelope, two helper coroutines await the call
 * and return just the inner record. No state is kept here between operations.
 */
#include "zent/ZentClient.hpp"

// The typed operations of the assistant client: each names its call, builds its params and picks its
// deadline; the pipeline (`call`) does the rest.

namespace zentrova::zent {

using platform::Async;
using platform::Json;
using M = domain::ZentRPC::Method;

namespace {

// Gives an owned string built from the entry in `methodNames`, so the wire spelling has one source
// and the coroutine helpers can move it into `call`.
std::string zentMethod(M method) {
    return std::string(domain::ZentRPC::methodNames.name(method));
}

// Tests presence, not content: an absent value leaves the key out altogether, whereas an empty
// string is still written. With the key "name", nullopt leaves {} and an empty text gives
// {"name":""}, so the two stay distinct on the wire.
void zentPutIfGiven(Json& params, const char* key, const std::optional<std::string>& value) {
    if (value)
        params[key] = *value;
}

/// The five job calls answer a job record; the caller wants the job.
Async<ZentCronJob> zentCronJobCall(const ZentClient& client, std::string machineID, M method, Json params) {
    // The client is held by reference across the suspension, so it must outlive the returned task.
    // The other arguments are taken by value and live in the coroutine frame.
    std::string name = zentMethod(method);
    // No deadline is passed, so the job calls run under whatever `call` applies by default.
    auto result =
        co_await client.call<ZentCronJobResult>(std::move(machineID), std::move(name), std::move(params));
    // The explicit move matters: `result.job` is a member, not a local variable, and would be
    // copied without it.
    co_return std::move(result.job);
}

/// Creating and updating answer the assistant's record; the caller wants the record.
Async<ZentAssistantInfo> zentAssistantCall(const ZentClient& client, std::string machineID, M method,
                                           Json params, double deadline) {
    // As in the job helper, the client must outlive the task. The deadline has no default here, so
    // each caller has to name one.
    std::string name = zentMethod(method);
    auto result = co_await client.call<ZentAssistantResult>(std::move(machineID), std::move(name),
                                                            std::move(params), deadline);
    co_return std::move(result.assistant);
}

} // namespace

// Acts on the machine as a whole: no assistant is named, and the params are an empty object. This
// is the one operation here that runs under `enableTimeout`.
Async<ZentEnableResult> ZentClient::enable(std::string machineID) const {
    return call<ZentEnableResult>(std::move(machineID), zentMethod(M::enable), Json::object(), enableTimeout);
}

// Needs nothing beyond the machine either, but unlike `enable` it leaves the deadline to the
// default of `call`.
Async<ZentDisableResult> ZentClient::disable(std::string machineID) const {
    return call<ZentDisableResult>(std::move(machineID), zentMethod(M::disable), Json::object());
}

// `assistant` travels only through `scoped`. A call without arguments of its own still passes an
// empty object, so `scoped` gets the same kind of value from each operation.
Async<ZentModelInfo> ZentClient::modelGet(std::string machineID, std::string assistant) const {
    return call<ZentModelInfo>(std::move(machineID), zentMethod(M::modelGet),
                               scoped(assistant, Json::object()));
}

// Differs from `modelGet` only in method and answer type. The two are paired by hand at each call,
// and nothing here ties a method to its answer, so a wrong pairing would still compile.
Async<ZentModelList> ZentClient::modelList(std::string machineID, std::string assistant) const {
    return call<ZentModelList>(std::move(machineID), zentMethod(M::modelList),
                               scoped(assistant, Json::object()));
}

// The model is sent as given, with no look at `modelList` first. A caller that wants only listed
// models must compare beforehand.
Async<ZentModelSetResult> ZentClient::modelSet(std::string machineID, std::string assistant,
                                               std::string model) const {
    return call<ZentModelSetResult>(std::move(machineID), zentMethod(M::modelSet),
                                    scoped(assistant, Json{{"model", std::move(model)}}));
}

// Takes no paging arguments, unlike `cronList`, so a caller cannot ask for part of the list.
Async<domain::ZentSessionListResult> ZentClient::sessionList(std::string machineID,
                                                             std::string assistant) const {
    return call<domain::ZentSessionListResult>(std::move(machineID), zentMethod(M::sessionList),
                                               scoped(assistant, Json::object()));
}

// Sends no title: naming a session is a separate call, `sessionRename`.
Async<domain::ZentSessionCreateResult> ZentClient::sessionCreate(std::string machineID,
                                                                 std::string assistant) const {
    return call<domain::ZentSessionCreateResult>(std::move(machineID), zentMethod(M::sessionCreate),
                                                 scoped(assistant, Json::object()));
}

// The key is spelled "sessionId" although the parameter is `sessionID`. The key is part of the
// wire format, shared with the other session calls, and must not follow a renaming of the C++
// parameter.
Async<domain::ZentSessionRenameResult> ZentClient::sessionRename(std::string machineID, std::string assistant,
                                                                 std::string sessionID,
                                                                 std::string title) const {
    return call<domain::ZentSessionRenameResult>(
        std::move(machineID), zentMethod(M::sessionRename),
        scoped(assistant, Json{{"sessionId", std::move(sessionID)}, {"title", std::move(title)}}));
}

// Names the session by id alone and carries no confirmation, in contrast to `assistantDelete`, so
// asking the user first is left to the caller.
Async<domain::ZentSessionDeleteResult> ZentClient::sessionDelete(std::string machineID, std::string assistant,
                                                                 std::string sessionID) const {
    return call<domain::ZentSessionDeleteResult>(
        std::move(machineID), zentMethod(M::sessionDelete),
        scoped(assistant, Json{{"sessionId", std::move(sessionID)}}));
}

// The query goes out under the short key "q". It is not trimmed, and an empty text is sent like
// any other.
Async<domain::ZentSearchResult> ZentClient::search(std::string machineID, std::string assistant,
                                                   std::string query) const {
    return call<domain::ZentSearchResult>(std::move(machineID), zentMethod(M::search),
                                          scoped(assistant, Json{{"q", std::move(query)}}));
}

// `limit` is sent as a number without a range check, so zero or a negative value reaches the wire
// unchanged.
Async<domain::ZentActivityListResult> ZentClient::activityList(std::string machineID, std::string assistant,
                                                               std::int64_t limit) const {
    return call<domain::ZentActivityListResult>(std::move(machineID), zentMethod(M::activityList),
                                                scoped(assistant, Json{{"limit", limit}}));
}

// An offset of 40 with a limit of 20 goes out as {"offset":40,"limit":20} before scoping, with
// nothing clamped. The answer carries its own total, offset and limit, which may be compared with
// those asked for.
Async<ZentCronListResult> ZentClient::cronList(std::string machineID, std::string assistant,
                                               std::int64_t offset, std::int64_t limit) const {
    return call<ZentCronListResult>(std::move(machineID), zentMethod(M::cronList),
                                    scoped(assistant, Json{{"offset", offset}, {"limit", limit}}));
}

// `prompt` and `schedule` are mandatory, while `name` is left out when not given, so the params
// have two or three keys before scoping. The schedule is not parsed here.
Async<ZentCronJob> ZentClient::cronCreate(std::string machineID, std::string assistant, std::string prompt,
                                          std::string schedule, std::optional<std::string> name) const {
    Json params{{"prompt", std::move(prompt)}, {"schedule", std::move(schedule)}};
    zentPutIfGiven(params, "name", name);
    return zentCronJobCall(*this, std::move(machineID), M::cronCreate, scoped(assistant, std::move(params)));
}

// Sends a partial change: the id sits beside a nested "updates" object that holds just the fields
// given. Changing only the schedule of job "a1" to "daily" yields
// {"id":"a1","updates":{"schedule":"daily"}} before scoping.
Async<ZentCronJob> ZentClient::cronUpdate(std::string machineID, std::string assistant, std::string id,
                                          std::optional<std::string> prompt,
                                          std::optional<std::string> schedule,
                                          std::optional<std::string> name) const {
    // Made an object up front, so that an update with no fields given still sends "updates" as {}.
    Json updates = Json::object();
    zentPutIfGiven(updates, "prompt", prompt);
    zentPutIfGiven(updates, "schedule", schedule);
    zentPutIfGiven(updates, "name", name);
    Json params = Json::object();
    params["id"] = std::move(id);
    params["updates"] = std::move(updates);
    return zentCronJobCall(*this, std::move(machineID), M::cronUpdate, scoped(assistant, std::move(params)));
}

// The returned job record lets the caller refresh its own copy without another `cronList`.
Async<ZentCronJob> ZentClient::cronPause(std::string machineID, std::string assistant, std::string id) const {
    return zentCronJobCall(*this, std::move(machineID), M::cronPause,
                           scoped(assistant, Json{{"id", std::move(id)}}));
}

// Sends the same params as `cronPause`, so the method passed to the helper is all that tells the
// two apart.
Async<ZentCronJob> ZentClient::cronResume(std::string machineID, std::string assistant,
                                          std::string id) const {
    return zentCronJobCall(*this, std::move(machineID), M::cronResume,
                           scoped(assistant, Json{{"id", std::move(id)}}));
}

// The answer is a job record, which has no field for the output of a run. What it can tell about
// runs is in `lastRunAt` and `lastStatus`.
Async<ZentCronJob> ZentClient::cronTrigger(std::string machineID, std::string assistant,
                                           std::string id) const {
    return zentCronJobCall(*this, std::move(machineID), M::cronTrigger,
                           scoped(assistant, Json{{"id", std::move(id)}}));
}

// Goes to `call` directly and not through the job helper, because this answer carries an id and a
// flag instead of a job. The caller should read `deleted` and not take the arrival of an answer as
// success.
Async<ZentCronDeleteResult> ZentClient::cronDelete(std::string machineID, std::string assistant,
                                                   std::string id) const {
    return call<ZentCronDeleteResult>(std::move(machineID), zentMethod(M::cronDelete),
                                      scoped(assistant, Json{{"id", std::move(id)}}));
}

// `running` is optional in the answer, so a caller has three cases to handle: true, false and not
// told.
Async<ZentDisplayStatus> ZentClient::displayStatus(std::string machineID, std::string assistant) const {
    return call<ZentDisplayStatus>(std::move(machineID), zentMethod(M::displayStatus),
                                   scoped(assistant, Json::object()));
}

// The answer may withhold the picture. Check `kind` before using `bytes`, which is empty for
// `humanHasControl`.
Async<ZentDisplayThumbnail> ZentClient::displayThumbnail(std::string machineID, std::string assistant) const {
    return call<ZentDisplayThumbnail>(std::move(machineID), zentMethod(M::displayThumbnail),
                                      scoped(assistant, Json::object()));
}

// Without a stored id the "sessionId" key is absent, not null, and the call still goes out.
Async<domain::ZentSessionOpenResult>
ZentClient::sessionOpen(std::string machineID, std::string assistant,
                        std::optional<std::string> storedSessionID) const {
    Json params = Json::object();
    zentPutIfGiven(params, "sessionId", storedSessionID);
    return call<domain::ZentSessionOpenResult>(std::move(machineID), zentMethod(M::sessionOpen),
                                               scoped(assistant, std::move(params)));
}

// Takes the same optional id as `sessionOpen`, whereas `autonomySet` requires one: reading may
// leave the session unnamed, changing may not.
Async<domain::ZentAutonomyGetData> ZentClient::autonomyGet(std::string machineID, std::string assistant,
                                                           std::optional<std::string> storedSessionID) const {
    Json params = Json::object();
    zentPutIfGiven(params, "sessionId", storedSessionID);
    return call<domain::ZentAutonomyGetData>(std::move(machineID), zentMethod(M::autonomyGet),
                                             scoped(assistant, std::move(params)));
}

// `kind` and `op` go out as names from their tables, not as enum numbers, so those tables fix the
// wire spelling.
Async<domain::ZentAutonomySetData> ZentClient::autonomySet(std::string machineID, std::string assistant,
                                                           std::string storedSessionID,
                                                           domain::ZentAutonomyKind kind,
                                                           domain::ZentAutonomyOp op,
                                                           std::optional<std::string> arg) const {
    Json params{{"sessionId", std::move(storedSessionID)},
                {"kind", domain::zentAutonomyKindNames.name(kind)},
                {"op", domain::zentAutonomyOpNames.name(op)}};
    // Whether `op` needs an argument is not checked here. A missing one is simply left out, and
    // matching the two is up to the caller.
    zentPutIfGiven(params, "arg", arg);
    return call<domain::ZentAutonomySetData>(std::move(machineID), zentMethod(M::autonomySet),
                                             scoped(assistant, std::move(params)));
}

Async<ZentNotifyState> ZentClient::notifyGet(std::string machineID, std::string assistant) const {
    return call<ZentNotifyState>(std::move(machineID), zentMethod(M::notifyGet),
                                 scoped(assistant, Json::object()));
}

// Answers with the same type as `notifyGet`, so one handler can take the state from either call.
// The flag is sent for false as well as for true.
Async<ZentNotifyState> ZentClient::notifySet(std::string machineID, std::string assistant,
                                             bool enabled) const {
    return call<ZentNotifyState>(std::move(machineID), zentMethod(M::notifySet),
                                 scoped(assistant, Json{{"enabled", enabled}}));
}

Async<ZentApprovalsInfo> ZentClient::approvalsGet(std::string machineID, std::string assistant) const {
    return call<ZentApprovalsInfo>(std::move(machineID), zentMethod(M::approvalsGet),
                                   scoped(assistant, Json::object()));
}

// The mode is sent by its table name, and the answer has the type `approvalsGet` returns, so the
// caller can show it without reading again.
Async<ZentApprovalsInfo> ZentClient::approvalsSet(std::string machineID, std::string assistant,
                                                  ZentApprovalsMode mode) const {
    return call<ZentApprovalsInfo>(std::move(machineID), zentMethod(M::approvalsSet),
                                   scoped(assistant, Json{{"mode", zentApprovalsModeNames.name(mode)}}));
}

// Reads one part per call. The part's name comes from the same table `identitySet` uses, so both
// address a part by the same word.
Async<ZentIdentityContent> ZentClient::identityGet(std::string machineID, std::string assistant,
                                                   ZentIdentityPart part) const {
    return call<ZentIdentityContent>(std::move(machineID), zentMethod(M::identityGet),
                                     scoped(assistant, Json{{"part", zentIdentityPartNames.name(part)}}));
}

// `hash` is passed along as received and is not computed from `text` here. Both are plain strings
// side by side, so the compiler will not notice if a caller swaps them.
Async<ZentIdentityWrite> ZentClient::identitySet(std::string machineID, std::string assistant,
                                                 ZentIdentityPart part, std::string text,
                                                 std::string hash) const {
    return call<ZentIdentityWrite>(std::move(machineID), zentMethod(M::identitySet),
                                   scoped(assistant, Json{{"part", zentIdentityPartNames.name(part)},
                                                          {"text", std::move(text)},
                                                          {"hash", std::move(hash)}}));
}

// Asks about the machine's assistants as a group, so there is none to scope the params to.
Async<ZentAssistantListResult> ZentClient::assistantList(std::string machineID) const {
    return call<ZentAssistantListResult>(std::move(machineID), zentMethod(M::assistantList), Json::object());
}

// Not scoped, since the assistant does not exist yet. All three texts are required and share one
// type, so their order (name, avatar, lang) is for the caller to get right. Runs under
// `lifecycleTimeout`, as does `assistantDelete`.
Async<ZentAssistantInfo> ZentClient::assistantCreate(std::string machineID, std::string name,
                                                     std::string avatar, std::string lang) const {
    Json params{{"name", std::move(name)}, {"avatar", std::move(avatar)}, {"lang", std::move(lang)}};
    return zentAssistantCall(*this, std::move(machineID), M::assistantCreate, std::move(params),
                             lifecycleTimeout);
}

// The assistant is named by "id" in the params, not through `scoped`. The changes sit flat beside
// that id, unlike `cronUpdate`, which nests them.
Async<ZentAssistantInfo> ZentClient::assistantUpdate(std::string machineID, std::string id,
                                                     std::optional<std::string> name,
                                                     std::optional<std::string> avatar,
                                                     std::optional<std::int64_t> order) const {
    Json params{{"id", std::move(id)}};
    zentPutIfGiven(params, "name", name);
    zentPutIfGiven(params, "avatar", avatar);
    // Tests whether an order was given, not whether it is non-zero, so an order of 0 is sent.
    if (order)
        params["order"] = *order;
    // The ordinary `timeout` is spelled out because the helper has no default deadline.
    return zentAssistantCall(*this, std::move(machineID), M::assistantUpdate, std::move(params), timeout);
}

// `confirmName` is forwarded without being compared with anything, so a mismatch is not noticed on
// this side.
Async<ZentAssistantDeleteResult> ZentClient::assistantDelete(std::string machineID, std::string id,
                                                             std::string confirmName) const {
    return call<ZentAssistantDeleteResult>(
        std::move(machineID), zentMethod(M::assistantDelete),
        Json{{"id", std::move(id)}, {"confirmName", std::move(confirmName)}}, lifecycleTimeout);
}

} // namespace zentrova::zent
