#pragma once
// What assistive technology reads of a node's widget: its role, its identifier as the name, its
// label as the description, its value, no children when the node merges them, and the press action
// on a node that a click works.

class QAccessibleInterface;
class QObject;
class QString;

namespace zentrova::ui::qt {

struct NodeAccessible {
    /// Installs the interface for the host's node widgets once per process.
    static void install();
    static QAccessibleInterface* factory(const QString& className, QObject* object);
};

} // namespace zentrova::ui::qt
