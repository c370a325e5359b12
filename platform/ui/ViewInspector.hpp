#pragma once
// Reads and drives a view tree without any toolkit, the way a user or assistive technology would:
// find a node by its accessibility identifier, read its texts, label, value and state, click it, type
// into it, answer an alert, and print the tree as text. The inspector resolves the tree once and
// keeps it; after an action changed the model, build the view again and inspect the new tree.

#include "platform/Error.hpp"
#include "platform/ui/DroppedItem.hpp"
#include "platform/ui/Node.hpp"
#include "platform/ui/Task.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::ui {

class InspectionError : public Error {
public:
    enum class Code { notFound, ambiguous };
    InspectionError(Code code, std::string message);
    Code code() const { return code_; }

private:
    Code code_;
};

class ViewInspector {
public:
    class Element {
    public:
        const Node& node() const { return *node_; }
        NodeKind kind() const { return node_->kind(); }
        const Environment& environment() const { return node_->environment(); }
        std::optional<std::string> identifier() const;
        /// The explicit accessibility label, else the texts of the node joined by ", ".
        std::string label() const;
        std::optional<std::string> value() const;
        std::vector<std::string> texts() const { return node_->texts(); }
        /// The node or one of its ancestors is disabled.
        bool isDisabled() const { return node_->environment().disabled; }
        /// The node or one of its ancestors is hidden.
        bool isHidden() const;
        /// The product of the node's opacity and its ancestors'.
        double effectiveOpacity() const;
        /// The node's own frame modifier, if it has one.
        const std::optional<FlexFrame>& frame() const { return node_->modifiers().frame; }

        std::vector<Element> children() const;
        std::optional<Element> parent() const;
        std::optional<Element> find(std::string_view identifier) const;
        /// Like `find`, but throws InspectionError when nothing carries the identifier.
        Element get(std::string_view identifier) const;
        /// This node and every node below it (layers included) for which `predicate` holds, depth first.
        std::vector<Element> findAll(const std::function<bool(const Element&)>& predicate) const;
        std::vector<Element> findAll(NodeKind kind) const;

        /// Does what a click on the node does: runs a button's action, flips a toggle, selects a list
        /// row. A node that is neither acts through the one control inside it. Returns false when the
        /// node is disabled or hidden, so nothing happened; throws when it holds no or several controls.
        bool tap() const;
        /// Types `text` into a text input, replacing its content; false when disabled or hidden.
        bool setText(std::string text) const;
        /// Chooses the option with `tag` in a picker; false when disabled or hidden.
        bool select(std::string tag) const;

        /// Runs what the host runs around the node's time on screen: its appear or disappear action,
        /// its change action, a report of `frame` to its frame listener. False when it has none.
        bool appear() const;
        bool disappear() const;
        bool change() const;
        bool reportFrame(Rect frame) const;
        /// The value the node's change action watches, and the key and body of its task.
        std::optional<std::string> changeValue() const;
        const KeyedTask* task() const;
        /// For a first-that-fits chooser offered `offer`: the index of the candidate it shows, measured
        /// with the toolkit-free estimate of text sizes (ApproximateMeasurer).
        std::size_t fittingCandidate(Size offer) const;
        /// Hands `items` to the node's drop target as a drop onto it would; false when it has none,
        /// is disabled or hidden, or refused them.
        bool drop(std::vector<DroppedItem> items) const;

        std::string dump() const;

    private:
        friend class ViewInspector;
        Element(const Node* node, std::vector<const Node*> ancestors)
            : node_(node)
            , ancestors_(std::move(ancestors)) {}
        bool actionable() const { return !isDisabled() && !isHidden(); }

        const Node* node_;
        std::vector<const Node*> ancestors_; // outermost first
    };

    explicit ViewInspector(const Node& root, const Environment& env = {});
    ViewInspector(const ViewInspector&) = delete;
    ViewInspector& operator=(const ViewInspector&) = delete;

    Element root() const { return Element(&root_, {}); }
    std::optional<Element> find(std::string_view identifier) const { return root().find(identifier); }
    Element get(std::string_view identifier) const { return root().get(identifier); }
    std::vector<Element> findAll(const std::function<bool(const Element&)>& predicate) const {
        return root().findAll(predicate);
    }
    std::vector<std::string> texts() const { return root_.texts(); }
    /// Every accessibility identifier in the tree, depth first.
    std::vector<std::string> identifiers() const;

    /// The alerts presented by nodes of the tree, outermost first.
    std::vector<Alert> presentedAlerts() const;
    /// Answers the presented alert by the button titled `title`: runs its action, then the alert's
    /// dismissal. Throws when no presented alert has such a button.
    void tapAlertButton(std::string_view title) const;

    std::string dump() const { return root().dump(); }

    /// Runs the appear action of every node of the tree, outermost first, as the host does when it
    /// first shows the tree; returns how many ran.
    std::size_t appearAll() const;
    /// Runs the change action of every node whose watched value differs from that of the node with
    /// the same accessibility identifier in `before` (nodes without an identifier are matched by
    /// their order among those with change actions); returns how many ran.
    std::size_t runChanges(const ViewInspector& before) const;

private:
    Node root_;
};

} // namespace zentrova::ui
