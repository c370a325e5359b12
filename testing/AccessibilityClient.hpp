#pragma once
// What a screen reader does with an application's accessible objects on the accessibility bus,
// for tests that work the real binary's windows from outside: walks the objects below given tops
// (the application's root, the windows and objects the registry saw announced), reads each one's
// name, description, role and state, and does an element's action. One connection of its own, used
// from one thread.

#include "testing/FakeDesktopBus.hpp"

#include <optional>
#include <set>
#include <string>
#include <vector>

struct sd_bus;

namespace zentrova::testing {

class AccessibilityClient {
public:
    struct Element {
        FakeDesktopBus::AccessibleObject object;
        std::string name;
        std::string description;
        /// The role's name as the bridge gives it ("push button", "dialog").
        std::string role;
        /// Shown on the screen now (the showing state).
        bool showing = false;
        /// Has the keyboard focus now (the focused state).
        bool focused = false;
    };

    /// Connects to the bus at `address`; throws std::runtime_error when it cannot.
    explicit AccessibilityClient(const std::string& address);
    AccessibilityClient(const AccessibilityClient&) = delete;
    AccessibilityClient& operator=(const AccessibilityClient&) = delete;
    ~AccessibilityClient();

    /// The showing elements at and below `tops`, depth first, each once. A top inside a window is
    /// walked from that window, so one that was announced alone brings its siblings too; objects
    /// that went away in the meantime are passed over.
    std::vector<Element> showingElements(const std::vector<FakeDesktopBus::AccessibleObject>& tops) const;
    /// The first showing element named `name` (with `role`, when given), or none.
    std::optional<Element> find(const std::vector<FakeDesktopBus::AccessibleObject>& tops,
                                const std::string& name, const std::string& role = {}) const;
    /// Where an element is on the screen, in the screen's pixels.
    struct Extents {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        int centreX() const { return x + width / 2; }
        int centreY() const { return y + height / 2; }
    };
    /// The element's extents on the screen (its component's, in screen coordinates); none when it
    /// has no component or is gone.
    std::optional<Extents> extents(const Element& element) const;

    /// The names of the element's actions; empty when it has none or is gone.
    std::vector<std::string> actions(const Element& element) const;
    /// Does the element's action named `action`; throws std::runtime_error when it has no such
    /// action or the application refuses it.
    void act(const Element& element, const std::string& action) const;

private:
    sd_bus* bus_ = nullptr;
    /// Objects that answered "no such object": the bridge numbers new objects onward,
    /// so they are passed over from then on without a call (a walk meets every object ever shown).
    mutable std::set<std::string> gone_;
};

} // namespace zentrova::testing
