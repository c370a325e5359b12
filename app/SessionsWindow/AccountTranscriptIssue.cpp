/*
 * Gives each reason an account transcript cannot be shown two texts. One is a fixed English
 * message handed to the base error at construction; the other is a Chinese catalogue key,
 * localised only when the hint is asked for. Both are chosen from the same code.
 */
#include "app/SessionsWindow/AccountTranscriptIssue.hpp"

#include "app/Localization/AppResources.hpp"

namespace zentrova::app {

namespace {
const char* codeName(AccountTranscriptIssue::Code code) {
    switch (code) {
    case AccountTranscriptIssue::Code::notSignedIn:
        return "account transcript: not signed in";
    case AccountTranscriptIssue::Code::unavailable:
        return "account transcript: unavailable";
    case AccountTranscriptIssue::Code::newerVersion:
        return "account transcript: needs a newer version";
    case AccountTranscriptIssue::Code::removed:
        return "account transcript: removed";
    case AccountTranscriptIssue::Code::offline:
        return "account transcript: offline";
    }
    return "account transcript";
}
} // namespace

AccountTranscriptIssue::AccountTranscriptIssue(Code c)
    : Error(codeName(c))
    , code(c) {}

std::string_view AccountTranscriptIssue::hintKey(Code code) {
    switch (code) {
    case Code::notSignedIn:
        return "用手机上的账号登录这台 Mac，即可查看对话。";
    case Code::unavailable:
        return "这台 Mac 暂时打不开这段对话。";
    case Code::newerVersion:
        return "更新 Zentrova 后再试。";
    case Code::removed:
        return "这段对话已无法打开。";
    case Code::offline:
        return "暂时连不上，联网后再试。";
    }
    // A value outside the enumerators gets the same text as unavailable, so a hint key is returned
    // in every case.
    return "这台 Mac 暂时打不开这段对话。";
}

std::string AccountTranscriptIssue::hint() const {
    return AppResources::tr(hintKey(code));
}

} // namespace zentrova::app
