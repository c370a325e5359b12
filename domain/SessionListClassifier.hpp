#pragma once
// Puts every session of a list into one class — normal, background run or empty — from a few facts,
// so every surface groups sessions alike. A person's own engagement overrules a guessed background
// run; a declared one yields only to a session waiting for the user.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace zentrova::domain {

struct SessionListFacts {
    /// Why the session counts as a background run; "temp-dir" and "single-run" are guesses, any
    /// other text was declared.
    std::optional<std::string> backgroundReason;
    std::optional<std::int64_t> messageSeq;
    std::optional<std::int64_t> userMessageCount;
    bool active = false;
    bool isThinking = false;
    bool needsUser = false;
    bool hasUserText = false;
    friend bool operator==(const SessionListFacts&, const SessionListFacts&) = default;
};

class SessionListClass {
public:
    enum class Kind { normal, background, empty };

    static SessionListClass normal() { return SessionListClass(Kind::normal, {}); }
    static SessionListClass background(std::string reason) {
        return SessionListClass(Kind::background, std::move(reason));
    }
    static SessionListClass empty() { return SessionListClass(Kind::empty, {}); }

    Kind kind() const { return kind_; }
    bool isNormal() const { return kind_ == Kind::normal; }
    /// The reason of a background run; empty for the other classes.
    const std::string& reason() const { return reason_; }

    friend bool operator==(const SessionListClass&, const SessionListClass&) = default;

private:
    SessionListClass(Kind kind, std::string reason)
        : kind_(kind)
        , reason_(std::move(reason)) {}
    Kind kind_;
    std::string reason_;
};

struct SessionListClassifier {
    static SessionListClass classify(const SessionListFacts& facts);
    /// True for the guessed reasons "temp-dir" and "single-run".
    static bool isInferredBackground(const std::optional<std::string>& reason);
};

} // namespace zentrova::domain

template <>
struct std::hash<zentrova::domain::SessionListClass> {
    std::size_t operator()(const zentrova::domain::SessionListClass& v) const noexcept {
        return std::hash<std::string>{}(v.reason()) * 31 + static_cast<std::size_t>(v.kind());
    }
};
