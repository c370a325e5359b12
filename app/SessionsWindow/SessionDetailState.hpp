#pragma once
// The state of the sessions window's detail pane: a loaded transcript, a text shown in its place, an
// error text, or loading.

#include "app/SessionsWindow/SessionWindowTranscript.hpp"

#include <string>
#include <variant>

namespace zentrova::app {

struct SessionDetailState {
    struct Unavailable {
        std::string text;
        friend bool operator==(const Unavailable&, const Unavailable&) = default;
    };
    struct Failed {
        std::string error;
        friend bool operator==(const Failed&, const Failed&) = default;
    };
    struct Loading {
        friend bool operator==(const Loading&, const Loading&) = default;
    };

    std::variant<SessionWindowTranscript, Unavailable, Failed, Loading> value{Loading{}};

    static SessionDetailState loaded(SessionWindowTranscript t) { return {std::move(t)}; }
    static SessionDetailState unavailable(std::string text) { return {Unavailable{std::move(text)}}; }
    static SessionDetailState failed(std::string error) { return {Failed{std::move(error)}}; }
    static SessionDetailState loading() { return {Loading{}}; }

    friend bool operator==(const SessionDetailState&, const SessionDetailState&) = default;
};

} // namespace zentrova::app
