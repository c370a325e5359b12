/*
 * Derives the progress of a sent message from its last known stage, its age and the state of the
 * connections, then words it for display. derive picks the state, statusText turns that into a
 * sentence, and MessageFailure::text covers the failed case. Nothing is remembered between calls,
 * so a caller has to derive again as the age or the links change.
 */
#include "watchkit/MessageProgressModel.hpp"

#include "watchkit/WatchKitResources.hpp"

namespace zentrova::watch {

std::string MessageFailure::text() const {
    switch (kind) {
    case Kind::timeout:
        return trWatch("没有确认送达 · 点重试再发一次");
    case Kind::rejected:
        return trWatch("服务器拒绝了这条消息");
    case Kind::expired:
        return trWatch("已过期未发送");
    // A refusal carries its own sentence, which is returned below without translation.
    case Kind::refused:
        break;
    }
    return reason;
}

// queueReason is read only for queued and failure only for failed; in other states they hold
// filler values.
std::string MessageProgress::statusText() const {
    switch (kind) {
    case Kind::queued:
        switch (queueReason) {
        case MessageQueueReason::phoneOffline:
            return trWatch("等待网络");
        case MessageQueueReason::computerOffline:
            return trWatch("已发送 · 等待电脑上线");
        case MessageQueueReason::heldWhileBusy:
            break;
        }
        return trWatch("已排队 · 电脑空下来后自动发出");
    case Kind::failed:
        return failure.text();
    case Kind::sending:
        return trWatch("发送中");
    case Kind::delivered:
        return trWatch("已送达");
    case Kind::working:
        break;
    }
    return trWatch("智能体已收到");
}

namespace {

/// Past the deadline only when the age is plainly greater; a comparison with NaN is not.
MessageProgress messageAttempt(const MessageProgressInput& input) {
    // With a 30 s deadline, an age of 30 is still sending and 30.5 is a timeout.
    if (input.deadlineSeconds < input.ageSeconds)
        return MessageProgress::failed({MessageFailure::Kind::timeout, {}});
    return MessageProgress::of(MessageProgress::Kind::sending);
}

} // namespace

MessageProgress MessageProgressModel::derive(const MessageProgressInput& input) {
    using Stage = MessageStage::Kind;
    using P = MessageProgress::Kind;
    switch (input.stage.kind) {
    case Stage::local:
        // An offline phone link outranks the deadline, so a message that has not left the phone
        // stays queued at any age instead of timing out.
        if (input.phoneLink == PhoneLink::offline)
            return MessageProgress::queued(MessageQueueReason::phoneOffline);
        return messageAttempt(input);
    case Stage::accepted:
        // A pickup by the agent is the strongest evidence, so it is tested before the deadline and
        // the computer's reachability.
        if (input.agentPickedUp)
            return MessageProgress::of(P::working);
        // For a terminal session, acceptance is not yet delivery: the attempt keeps running
        // against its deadline until the stage becomes typed.
        if (input.viaTerminal)
            return messageAttempt(input);
        if (input.reachability == ComputerReachability::offline)
            return MessageProgress::queued(MessageQueueReason::computerOffline);
        return MessageProgress::of(P::delivered);
    case Stage::typed:
        return MessageProgress::of(input.agentPickedUp ? P::working : P::delivered);
    case Stage::heldByMac:
        if (input.agentPickedUp)
            return MessageProgress::of(P::working);
        return MessageProgress::queued(MessageQueueReason::heldWhileBusy);
    case Stage::rejected:
        return MessageProgress::failed({MessageFailure::Kind::rejected, {}});
    case Stage::expired:
        return MessageProgress::failed({MessageFailure::Kind::expired, {}});
    case Stage::refused:
        break;
    }
    return MessageProgress::failed({MessageFailure::Kind::refused, input.stage.reason});
}

// derive does not apply this limit: a typed message at 200 s without pickup is still delivered
// there, while this returns true. Exactly 180 s is not expired.
bool MessageProgressModel::isExpired(const MessageProgressInput& input) {
    return input.stage.kind == MessageStage::Kind::typed && !input.agentPickedUp &&
           input.ageSeconds > deliveredExpirySeconds;
}

std::string MessageProgressModel::unwrappedNote() {
    return trWatch(
        "未经 Zentrova 打开 · 这次重新打开的会话没有接入 Zentrova，手机看不到完整对话和审批，请在电脑上用 "
        "claude 重新打开");
}

} // namespace zentrova::watch
