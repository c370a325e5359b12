#pragma once
// What assistive technology reads of a node's widget: its role, its identifier as the name, its
// label as the description, its value, and no children when the node merges them.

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
