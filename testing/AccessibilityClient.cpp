/*
 * Reads and works accessible objects through blocking sd-bus calls. The free functions each make
 * one call and turn a failure into an empty result, so an object that vanishes between two calls
 * ends its branch of the walk and not the test. showingElements climbs from each top to its window
 * and walks down from there; find filters that result, and extents, actions and act go back to the
 * bus with the object stored in an element. The walk also records objects the application
 * disowned, which later walks use to skip such tops.
 */
#include "testing/AccessibilityClient.hpp"

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <set>
#include <stdexcept>
#include <systemd/sd-bus.h>
#include <utility>

namespace zentrova::testing {

namespace {

using Object = FakeDesktopBus::AccessibleObject;

constexpr const char* accessibleInterface = "org.a11y.atspi.Accessible";
constexpr const char* actionInterface = "org.a11y.atspi.Action";
constexpr const char* componentInterface = "org.a11y.atspi.Component";
constexpr std::int32_t screenCoordinates = 0;
// The climb in parentOf stops below this path, and the walk takes it as showing without asking for
// its states.
constexpr const char* rootPath = "/org/a11y/atspi/accessible/root";
constexpr const char* nullPath = "/org/a11y/atspi/null";
// The showing state's bit in the first word of GetState's answer.
constexpr std::uint32_t showingBit = 1u << 25;
// The focused state's.
constexpr std::uint32_t focusedBit = 1u << 12;

/// A method call whose reply the caller reads; null when the object does not answer.
struct Reply {
    // Owned here and released by the destructor. Strings read from a message point into it, so
    // they have to be copied before the Reply goes out of scope.
    sd_bus_message* message = nullptr;
    Reply() = default;
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;
    ~Reply() { sd_bus_message_unref(message); }
};

// Without `types` the method is called with no arguments; otherwise it takes exactly one 32-bit
// argument, so `types` may be "i" or "u" but nothing wider. `why` is written only on failure.
bool call(sd_bus* bus, const Object& object, const char* interface, const char* member, Reply& reply,
          std::string* why = nullptr, const char* types = nullptr, std::int32_t argument = 0) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    const int rc = types == nullptr
                       ? sd_bus_call_method(bus, object.service.c_str(), object.path.c_str(), interface,
                                            member, &error, &reply.message, "")
                       : sd_bus_call_method(bus, object.service.c_str(), object.path.c_str(), interface,
                                            member, &error, &reply.message, types, argument);
    // Copied before the error is freed, since the text belongs to it.
    if (rc < 0 && why != nullptr)
        *why = error.message != nullptr ? error.message : "no answer";
    sd_bus_error_free(&error);
    return rc >= 0;
}

std::optional<std::string> stringProperty(sd_bus* bus, const Object& object, const char* name) {
    char* value = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    const int rc = sd_bus_get_property_string(bus, object.service.c_str(), object.path.c_str(),
                                              accessibleInterface, name, &error, &value);
    sd_bus_error_free(&error);
    if (rc < 0)
        return std::nullopt;
    // The property call hands over an allocated string, so it is copied and then freed.
    std::string text = value != nullptr ? value : "";
    std::free(value);
    return text;
}

std::optional<std::string> stringAnswer(sd_bus* bus, const Object& object, const char* member) {
    Reply reply;
    const char* text = nullptr;
    if (!call(bus, object, accessibleInterface, member, reply) ||
        sd_bus_message_read(reply.message, "s", &text) < 0)
        return std::nullopt;
    // The copy is made while `reply` still holds the message that `text` points into.
    return std::string(text);
}

/// The parent, or none at the application's root, above it or when the object is gone.
std::optional<Object> parentOf(sd_bus* bus, const Object& object) {
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    // sd-bus opens the property's variant itself, so the pair can be read from the reply directly.
    const int rc = sd_bus_get_property(bus, object.service.c_str(), object.path.c_str(), accessibleInterface,
                                       "Parent", &error, &reply, "(so)");
    sd_bus_error_free(&error);
    if (rc < 0)
        return std::nullopt;
    const char* service = nullptr;
    const char* path = nullptr;
    std::optional<Object> parent;
    // The Object copies both strings, which must happen before the message is released below.
    if (sd_bus_message_read(reply, "(so)", &service, &path) >= 0 && std::string(path) != nullPath &&
        std::string(path) != rootPath)
        parent = Object{service, path};
    sd_bus_message_unref(reply);
    return parent;
}

std::vector<Object> childrenOf(sd_bus* bus, const Object& object) {
    std::vector<Object> children;
    Reply reply;
    if (!call(bus, object, accessibleInterface, "GetChildren", reply) ||
        sd_bus_message_enter_container(reply.message, 'a', "(so)") < 0)
        return children;
    const char* service = nullptr;
    const char* path = nullptr;
    // The read gives 0 at the array's end and a negative value on an error; either way the
    // children read so far are returned.
    while (sd_bus_message_read(reply.message, "(so)", &service, &path) > 0)
        children.push_back({service, path});
    return children;
}

/// The first word of the object's states (0 when it does not answer); `gone` is set when the
/// application answers that it has no such object.
std::uint32_t states(sd_bus* bus, const Object& object, bool& gone) {
    // The call is made here and not through call(), which passes on the error's text but not its
    // name, and the name decides `gone`.
    Reply reply;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    const int rc = sd_bus_call_method(bus, object.service.c_str(), object.path.c_str(), accessibleInterface,
                                      "GetState", &error, &reply.message, "");
    // An error the application sent back, not one of the connection (a time-out, a closed bus).
    gone = rc < 0 && sd_bus_error_is_set(&error) && !sd_bus_error_has_name(&error, SD_BUS_ERROR_TIMEOUT) &&
           !sd_bus_error_has_name(&error, SD_BUS_ERROR_NO_REPLY);
    sd_bus_error_free(&error);
    std::uint32_t first = 0;
    // An empty array also counts as no states. Both masks used in this file lie in the first 32
    // bits, so later words need no reading.
    if (rc < 0 || sd_bus_message_enter_container(reply.message, 'a', "u") < 0 ||
        sd_bus_message_read(reply.message, "u", &first) <= 0)
        return 0;
    return first;
}

std::string key(const Object& object) {
    // A bus name holds no slash and an object path starts with one, so two different objects
    // cannot join to the same key.
    return object.service + object.path;
}

} // namespace

AccessibilityClient::AccessibilityClient(const std::string& address) {
    // Marking the connection as a bus client makes the start include the greeting a message bus
    // demands, and it must be set before starting.
    if (sd_bus_new(&bus_) < 0 || sd_bus_set_address(bus_, address.c_str()) < 0 ||
        sd_bus_set_bus_client(bus_, 1) < 0 || sd_bus_start(bus_) < 0) {
        // The destructor does not run when a constructor throws, so the connection is released
        // here.
        sd_bus_unref(bus_);
        bus_ = nullptr;
        throw std::runtime_error("accessibility client: cannot connect to " + address);
    }
}

AccessibilityClient::~AccessibilityClient() {
    sd_bus_flush_close_unref(bus_);
}

std::vector<AccessibilityClient::Element>
AccessibilityClient::showingElements(const std::vector<Object>& tops) const {
    std::vector<Element> found;
    // Shared by all tops, so overlapping tops yield each element once; hidden objects are entered
    // too and are not asked again in this walk.
    std::set<std::string> visited;
    std::function<void(const Object&)> walk = [&](const Object& object) {
        if (!visited.insert(key(object)).second)
            return;
        Element element;
        element.object = object;
        bool gone = false;
        // The application's root is taken as showing and never as focused, and `gone` stays false
        // for it.
        const auto state = object.path == rootPath ? showingBit : states(bus_, object, gone);
        element.showing = (state & showingBit) != 0;
        element.focused = (state & focusedBit) != 0;
        if (gone)
            gone_.insert(key(object));
        // A hidden object's children are hidden with it.
        if (!element.showing)
            return;
        // A missing name is taken to mean the object went away after its states were read, so it
        // is dropped with its children. A missing description or role only becomes empty text.
        auto name = stringProperty(bus_, object, "Name");
        if (!name)
            return;
        element.name = std::move(*name);
        element.description = stringProperty(bus_, object, "Description").value_or("");
        element.role = stringAnswer(bus_, object, "GetRoleName").value_or("");
        // Added before its children are visited, so a parent precedes what lies in it.
        found.push_back(element);
        for (const auto& child : childrenOf(bus_, object))
            walk(child);
    };
    for (const auto& top : tops) {
        if (visited.count(key(top)) != 0 || gone_.count(key(top)) != 0)
            continue;
        Object start = top;
        // Up to the window it lies in (the last object below the application), unless already seen.
        std::set<std::string> climbed{key(start)};
        // `climbed` ends the loop should the parents form a circle.
        while (auto parent = parentOf(bus_, start)) {
            // Stopping below a visited parent keeps the unvisited part: if a window was walked
            // without meeting this top, the walk starts at the highest ancestor not yet visited,
            // because starting at the window would return at once.
            if (visited.count(key(*parent)) != 0 || !climbed.insert(key(*parent)).second)
                break;
            start = *parent;
        }
        walk(start);
    }
    return found;
}

std::optional<AccessibilityClient::Element> AccessibilityClient::find(const std::vector<Object>& tops,
                                                                      const std::string& name,
                                                                      const std::string& role) const {
    // The whole walk is finished before the first match is picked, so a call costs the same
    // whether or not the name exists. With several matches the first in walk order wins.
    for (auto& element : showingElements(tops))
        if (element.name == name && (role.empty() || element.role == role))
            return element;
    return std::nullopt;
}

std::optional<AccessibilityClient::Extents> AccessibilityClient::extents(const Element& element) const {
    Reply reply;
    Extents e;
    if (!call(bus_, element.object, componentInterface, "GetExtents", reply, nullptr, "u",
              screenCoordinates) ||
        sd_bus_message_read(reply.message, "(iiii)", &e.x, &e.y, &e.width, &e.height) < 0)
        return std::nullopt;
    return e;
}

std::vector<std::string> AccessibilityClient::actions(const Element& element) const {
    std::vector<std::string> names;
    Reply reply;
    if (!call(bus_, element.object, actionInterface, "GetActions", reply) ||
        sd_bus_message_enter_container(reply.message, 'a', "(sss)") < 0)
        return names;
    const char* name = nullptr;
    const char* description = nullptr;
    const char* binding = nullptr;
    // Every entry is kept, in the order received, because act() uses an entry's position as the
    // index for DoAction.
    while (sd_bus_message_read(reply.message, "(sss)", &name, &description, &binding) > 0)
        names.emplace_back(name);
    return names;
}

void AccessibilityClient::act(const Element& element, const std::string& action) const {
    const auto names = actions(element);
    std::int32_t index = 0;
    // For the names "press" and "focus", asking for "focus" stops at 1, while an unknown name runs
    // to 2, the size, and throws. A repeated name means its first entry.
    while (static_cast<std::size_t>(index) < names.size() && names[static_cast<std::size_t>(index)] != action)
        ++index;
    if (static_cast<std::size_t>(index) == names.size())
        throw std::runtime_error("accessibility client: " + element.name + " has no action " + action);
    Reply reply;
    std::string why;
    // sd-bus stores a boolean as an int, so a bool here would be too small for the write.
    int done = 0;
    // A failed call fills `why`; an application that answers false leaves it empty, and the
    // message then ends without a reason.
    if (!call(bus_, element.object, actionInterface, "DoAction", reply, &why, "i", index) ||
        sd_bus_message_read(reply.message, "b", &done) < 0 || done == 0)
        throw std::runtime_error("accessibility client: " + element.name + " refused " + action +
                                 (why.empty() ? "" : ": " + why));
}

} // namespace zentrova::testing
