#pragma once
// What a node tells assistive technology: its identifier (which the desktop host also uses as the
// widget's object name), label, value, traits, and whether its children merge into it.

#include <optional>
#include <string>

namespace zentrova::ui {

enum class AccessibilityChildren {
    contain, // the node's children are elements of their own
    combine, // the node is one element; its children's texts make its label
    ignore,  // the node is one element; its children are not exposed
};

struct Accessibility {
    std::optional<std::string> identifier;
    std::optional<std::string> label;
    std::optional<std::string> value;
    std::optional<std::string> hint;
    bool hidden = false;
    bool isHeader = false;
    bool isToggle = false;
    bool isSelected = false;
    std::optional<AccessibilityChildren> children; // set: the node is an element of its own
};

} // namespace zentrova::ui
