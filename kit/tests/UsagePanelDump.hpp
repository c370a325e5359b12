/*
 * Turns panel and menu bar values into JSON trees, from the bottom up: dumpPanel and dumpMenuBar
 * are the entry points, and the smaller functions serve them. Absent values become null, enums
 * become their raw strings and dates become milliseconds, so a difference between two dumps can be
 * read directly. Display texts are asked for while dumping, next to the numbers they come from.
 * Since such texts can depend on the language, the one that was in force when the value was built
 * should still be in force when it is dumped.
 */
#pragma once
// The usage panel values as JSON, every field and every derived text, so that a whole panel compares
// against a committed file.

#include "kit/Usage/UsageMenuBarPresentation.hpp"
#include "kit/Usage/UsagePanelData.hpp"
#include "platform/Json.hpp"

#include <optional>
#include <string>

namespace zentrova::kit::testsupport {

using platform::Json;

// Milliseconds since the clock's epoch as an integer. The cast cuts off finer parts, so two dates
// within the same millisecond can dump alike.
inline Json dumpDate(UsageDate date) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
}

// Calls dump only when there is a value, so the callback never sees an empty optional. An absent
// value still gives its key a null, which keeps it apart from 0 or an empty string.
template <typename T, typename F>
Json dumpOptional(const std::optional<T>& value, F&& dump) {
    return value ? dump(*value) : Json(nullptr);
}

// For values that Json can be constructed from directly. The test is for presence, not for the
// value itself: an optional holding false gives false, and only an empty one gives null.
template <typename T>
Json dumpOptional(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

// Names the callback once, so that a date is never handed to the direct conversion above.
inline Json dumpOptionalDate(const std::optional<UsageDate>& value) {
    return dumpOptional(value, dumpDate);
}

// Writes the stored pace values together with the texts its methods return. A wrong text can then
// be told from a wrong number, since both stand in the same object.
inline Json dumpPace(const UsageQuotaPace& p) {
    // Enums go in by raw value, so adding or reordering enumerators leaves a dump unchanged. The
    // std::string gives Json an owned string, whatever string type rawValue returns.
    return Json{{"expectedUsedPercent", dumpOptional(p.expectedUsedPercent)},
                {"deltaPercent", dumpOptional(p.deltaPercent)},
                {"direction", std::string(rawValue(p.direction))},
                {"confidence", std::string(rawValue(p.confidence))},
                {"etaSeconds", dumpOptional(p.eta, [](auto eta) { return Json(eta.count()); })},
                {"willLastToReset", dumpOptional(p.willLastToReset)},
                {"isReferenceOnly", p.isReferenceOnly()},
                {"text", dumpOptional(p.text())},
                {"etaText", dumpOptional(p.etaText())},
                {"willLastText", dumpOptional(p.willLastText())}};
}

// Mixes two kinds of entries: fields filled when the window was made, such as resetText, and
// results computed at this moment, such as usedText(). The source and the raw window write
// themselves through encode(), so a change in their encoding also changes the dump.
inline Json dumpWindow(const UsageQuotaWindowDisplay& w) {
    return Json{{"id", w.id},
                {"agent", w.agent},
                {"agentName", w.agentName},
                {"label", w.label},
                {"planType", dumpOptional(w.planType)},
                {"usedPercent", dumpOptional(w.usedPercent)},
                {"remainingPercent", dumpOptional(w.remainingPercent)},
                {"status", std::string(rawValue(w.status))},
                {"tone", std::string(rawValue(w.tone))},
                {"state", std::string(rawValue(w.state))},
                {"resetsAt", dumpOptionalDate(w.resetsAt)},
                {"observedAt", dumpOptionalDate(w.observedAt)},
                {"sourceText", dumpOptional(w.sourceText)},
                {"resetText", dumpOptional(w.resetText)},
                {"observedText", dumpOptional(w.observedText)},
                {"staleText", dumpOptional(w.staleText)},
                {"staleLocalText", dumpOptional(w.staleLocalText)},
                {"pace", dumpOptional(w.pace, dumpPace)},
                {"windowMinutes", dumpOptional(w.windowMinutes)},
                {"source", dumpOptional(w.source, [](const auto& s) { return s.encode(); })},
                {"statusDerived", w.statusDerived},
                {"raw", w.raw.encode()},
                {"drawsBar", w.drawsBar()},
                {"showsUsage", w.showsUsage()},
                {"isRejected", w.isRejected()},
                {"isWarning", w.isWarning()},
                {"usedText", dumpOptional(w.usedText())},
                {"remainingText", dumpOptional(w.remainingText())},
                {"detailText", dumpOptional(w.detailText())},
                {"accessibilityLabel", w.accessibilityLabel()}};
}

// Cards and their windows are arrays in the order the section holds them, so a change in sorting
// shows up as a difference even when the contents stay the same.
inline Json dumpQuota(const UsageQuotaSection& q) {
    Json cards = Json::array();
    for (const auto& c : q.cards) {
        // Declared inside the loop so that each card starts with an empty array; declared outside,
        // a card would repeat the windows of those before it.
        Json windows = Json::array();
        for (const auto& w : c.windows)
            windows.push_back(dumpWindow(w));
        cards.push_back(Json{{"id", c.id},
                             {"agent", c.agent},
                             {"agentName", c.agentName},
                             {"planType", dumpOptional(c.planType)},
                             {"windows", windows},
                             {"reason", dumpOptional(c.reason)},
                             {"reasonCode", dumpOptional(c.reasonCode)},
                             {"sourceText", dumpOptional(c.sourceText)},
                             {"observedAt", dumpOptionalDate(c.observedAt)},
                             {"observedText", dumpOptional(c.observedText)},
                             {"creditsLine", dumpOptional(c.creditsLine)},
                             {"extraUsageLine", dumpOptional(c.extraUsageLine)},
                             {"sectionStatus", std::string(rawValue(c.sectionStatus))},
                             {"awaitsFirstReport", c.awaitsFirstReport},
                             {"maxUsedPercent", dumpOptional(c.maxUsedPercent())},
                             {"hasRejected", c.hasRejected()}});
    }
    // The tightest window is written out in full and not as a reference to a card, so a copy that
    // differs from the card's own window becomes visible.
    return Json{{"cards", cards},
                {"tightest", dumpOptional(q.tightest, dumpWindow)},
                {"level", std::string(rawValue(q.level))},
                {"emptyLine", dumpOptional(q.emptyLine)},
                {"observedAt", dumpOptionalDate(q.observedAt)},
                {"hasWindows", q.hasWindows()}};
}

// Used for both today and the week, so the two have the same shape in the panel. The texts come
// from the same methods that UsagePanelDataTest checks: without values, tokensText and sessionText
// give a dash and costText says that there is no price.
inline Json dumpSummary(const UsagePeriodSummary& s) {
    return Json{
        {"tokens", dumpOptional(s.tokens,
                                [](const auto& t) {
                                    // The sum and its mark stay together: 115 as a lower bound is
                                    // a different result from an exact 115, and a missing sum
                                    // makes the whole object null.
                                    return Json{{"tokens", t.tokens}, {"isLowerBound", t.isLowerBound}};
                                })},
        {"costUSD", dumpOptional(s.costUSD)},
        {"costIsPartial", s.costIsPartial},
        {"priceAsOf", dumpOptional(s.priceAsOf)},
        {"requestCount", dumpOptional(s.requestCount)},
        {"sessionCount", dumpOptional(s.sessionCount)},
        {"tokensText", s.tokensText()},
        {"costText", s.costText()},
        {"requestText", s.requestText()},
        {"sessionText", s.sessionText()}};
}

// Builds the lists first as local arrays and then puts them into one object, next to the single
// values. List order is kept throughout, so the builder's sorting and its caps are part of what is
// compared.
inline Json dumpPanel(const UsagePanelData& d) {
    Json agents = Json::array();
    // The row's section is reduced to its agent name, enough to show which section the row is tied
    // to, or null if there is none. The totals of today and the week are encoded in full, beside
    // the figures derived from them.
    for (const auto& r : d.agents)
        agents.push_back(Json{{"agent", r.agent},
                              {"name", r.name},
                              {"status", std::string(rawValue(r.status))},
                              {"statusText", r.statusText},
                              {"errorCode", dumpOptional(r.errorCode)},
                              {"note", dumpOptional(r.note)},
                              {"today", dumpOptional(r.today, [](const auto& t) { return t.encode(); })},
                              {"week", dumpOptional(r.week, [](const auto& t) { return t.encode(); })},
                              {"todayTokens", dumpOptional(r.todayTokens)},
                              {"todayCost", dumpOptional(r.todayCost)},
                              {"todayCostPartial", r.todayCostPartial},
                              {"weekTokens", dumpOptional(r.weekTokens)},
                              {"weekCost", dumpOptional(r.weekCost)},
                              {"requestsToday", dumpOptional(r.requestsToday)},
                              {"section", r.section ? Json(r.section->agent) : Json(nullptr)},
                              {"hasData", r.hasData()},
                              {"todayTokensText", r.todayTokensText()},
                              {"todayCostText", r.todayCostText()},
                              {"weekTokensText", r.weekTokensText()}});
    Json bars = Json::array();
    // Segments are listed per agent within their day. A bar without segments keeps an empty array,
    // so a day with a count of 0 and a day without data differ in their tokens, 0 against null.
    for (const auto& b : d.bars) {
        Json segments = Json::array();
        for (const auto& s : b.segments)
            segments.push_back(
                Json{{"agent", s.agent}, {"tokens", s.tokens}, {"isLowerBound", s.isLowerBound}});
        bars.push_back(Json{{"day", b.day},
                            {"label", b.label},
                            {"tokens", dumpOptional(b.tokens)},
                            {"isLowerBound", b.isLowerBound},
                            {"segments", segments},
                            {"isToday", b.isToday},
                            {"text", b.text()}});
    }
    Json models = Json::array();
    // The token count goes in directly because it is not optional here, unlike the cost. Where it
    // covers only part of the entries, isLowerBound and the mark in tokensText say so.
    for (const auto& m : d.models)
        models.push_back(Json{{"model", m.model},
                              {"agent", m.agent},
                              {"agentName", m.agentName},
                              {"tokens", m.tokens},
                              {"costUSD", dumpOptional(m.costUSD)},
                              {"isLowerBound", m.isLowerBound},
                              {"tokensText", m.tokensText()},
                              {"costText", m.costText()}});
    Json sessions = Json::array();
    // The agent and the ref are written separately. Together they form the row's id, such as
    // codex/abc, so the id itself needs no entry.
    for (const auto& s : d.sessions)
        sessions.push_back(Json{{"ref", s.ref},
                                {"agent", s.agent},
                                {"agentName", s.agentName},
                                {"projectName", dumpOptional(s.projectName)},
                                {"lastActivityAt", dumpOptionalDate(s.lastActivityAt)},
                                {"lastActivityText", s.lastActivityText},
                                {"tokens", dumpOptional(s.tokens)},
                                {"tokensText", s.tokensText()}});
    Json projects = Json::array();
    // A null sum beside a session count means that the count of at least one session was missing,
    // not that the project used nothing.
    for (const auto& p : d.projects)
        projects.push_back(Json{{"name", p.name},
                                {"sessionCount", p.sessionCount},
                                {"tokens", dumpOptional(p.tokens)},
                                {"tokensText", p.tokensText()}});
    Json health = Json::array();
    for (const auto& h : d.health)
        health.push_back(Json{{"agent", h.agent},
                              {"name", h.name},
                              {"observedText", h.observedText},
                              {"errorCode", dumpOptional(h.errorCode)},
                              {"sourceText", dumpOptional(h.sourceText)},
                              {"isStale", h.isStale}});
    Json spend = Json::array();
    // A bar's length depends on the other rows, so the fraction is computed here against the
    // maxima of the whole panel. With a token maximum of 100, a row with no cost and 50 tokens
    // gets 0.5; a row with nothing to measure gets null.
    for (const auto& s : d.spend)
        spend.push_back(
            Json{{"agent", s.agent},
                 {"name", s.name},
                 {"costUSD", dumpOptional(s.costUSD)},
                 {"costIsLowerBound", s.costIsLowerBound},
                 {"tokens", dumpOptional(s.tokens)},
                 {"tokensIsLowerBound", s.tokensIsLowerBound},
                 {"isStale", s.isStale},
                 {"valueText", s.valueText()},
                 {"barFraction", dumpOptional(s.barFraction(d.spendCostMax(), d.spendTokenMax()))}});
    // The two maxima at the end are the ones used for the bar fractions above, so an unexpected
    // fraction can be traced to its divisor.
    return Json{{"now", dumpDate(d.now)},
                {"machineName", dumpOptional(d.machineName)},
                {"collectedAt", dumpOptionalDate(d.collectedAt)},
                {"updatedText", d.updatedText},
                {"isStale", d.isStale},
                {"range", std::string(rawValue(d.range))},
                {"today", dumpSummary(d.today)},
                {"week", dumpSummary(d.week)},
                {"quota", dumpQuota(d.quota)},
                {"agents", agents},
                {"bars", bars},
                {"models", models},
                {"sessions", sessions},
                {"projects", projects},
                {"health", health},
                {"selected",
                 dumpOptional(d.selected,
                              [](const auto& b) {
                                  // Label and value pairs go into an array, not into an object
                                  // keyed by label. This keeps the order in which they are shown,
                                  // and the keys stay the same when the labels change with the
                                  // language.
                                  Json rows = Json::array();
                                  for (const auto& [label, value] : b.rows())
                                      rows.push_back(Json{{"label", label}, {"value", dumpOptional(value)}});
                                  return Json{{"agent", b.agent},
                                              {"name", b.name},
                                              {"totalTokens", dumpOptional(b.totalTokens)},
                                              {"freshTokens", dumpOptional(b.freshTokens)},
                                              {"rows", rows}};
                              })},
                {"selectedAgent", dumpOptional(d.selectedAgent)},
                {"empty", dumpOptional(d.empty,
                                       [](const auto& e) {
                                           // The kind is the part that does not depend on the
                                           // language; title, detail and action are display texts.
                                           // The whole object is null when the panel has something
                                           // to show.
                                           return Json{{"kind", std::string(rawValue(e.kind))},
                                                       {"title", e.title},
                                                       {"detail", e.detail},
                                                       {"action", dumpOptional(e.action)}};
                                       })},
                {"priceFootnote", dumpOptional(d.priceFootnote)},
                {"coverageNote", dumpOptional(d.coverageNote)},
                {"spendPeriod", std::string(rawValue(d.spendPeriod))},
                {"spend", spend},
                {"hasData", d.hasData()},
                {"spendCostMax", dumpOptional(d.spendCostMax())},
                {"spendTokenMax", dumpOptional(d.spendTokenMax())}};
}

// The tightest window is reduced to agent and id, enough to tell which window was chosen;
// dumpQuota writes such a window in full. Text and tooltip are plain strings, so a missing text is
// an empty string here and not null.
inline Json dumpMenuBar(const UsageMenuBarPresentation& p) {
    return Json{{"level", std::string(rawValue(p.level))},
                {"text", p.text},
                {"tooltip", p.tooltip},
                {"showsAlertDot", p.showsAlertDot},
                {"tightest", p.tightest ? Json(p.tightest->agent + "/" + p.tightest->id) : Json(nullptr)},
                {"bar", dumpOptional(p.bar, [](const auto& b) {
                     // The percentage is the unrounded one, 91.6 where the tooltip says 92%. A
                     // disconnected presentation has no bar and gives null.
                     return Json{{"usedPercent", b.usedPercent}, {"tone", std::string(rawValue(b.tone))}};
                 })}};
}

} // namespace zentrova::kit::testsupport
