/*
 * Answers assistive technology for node widgets out of the access record that
 * `NodeWidget::setNode` fills. Once `install` has registered the factory, Qt calls it for an
 * object whose interface is asked for, and a node widget gets a `NodeInterface`. That interface
 * keeps no copy of the record, so its answers follow the widget's latest node. A press goes back
 * to the widget through the event queue and ends in `activate`, the path a mouse click takes.
 */
#include "platform/ui/qt/NodeAccessible.hpp"

#include "platform/ui/qt/NodeWidget.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMetaObject>
#include <QPointer>

namespace zentrova::ui::qt {

namespace {

class NodeInterface : public QAccessibleWidget {
public:
    explicit NodeInterface(NodeWidget* widget)
        : QAccessibleWidget(widget, static_cast<QAccessible::Role>(widget->access().role)) {}

    // Read anew at each call: the role handed to the base in the constructor would go stale when
    // `setNode` gives the widget another kind of node.
    QAccessible::Role role() const override { return static_cast<QAccessible::Role>(node()->access().role); }

    QString text(QAccessible::Text t) const override {
        const auto& a = node()->access();
        switch (t) {
        case QAccessible::Name:
            // With identifier "save" and label "Save file" the name is "save" and the description
            // "Save file"; without an identifier the label is the name and the description is
            // empty.
            return QString::fromStdString(a.name);
        case QAccessible::Description:
            return QString::fromStdString(a.description);
        case QAccessible::Value:
            return QString::fromStdString(a.value);
        default:
            return QAccessibleWidget::text(t);
        }
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        if (node()->access().hidden)
            s.invisible = true;
        if (role() == QAccessible::CheckBox)
            s.checkable = true;
        if (node()->clickable())
            s.focusable = true;
        return s;
    }

    // A node that a click works can be pressed by assistive technology too, as a push button can.
    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        if (node()->clickable() && !names.contains(pressAction()))
            names.prepend(pressAction());
        return names;
    }
    void doAction(const QString& actionName) override {
        if (actionName != pressAction() || !node()->clickable()) {
            QAccessibleWidget::doAction(actionName);
            return;
        }
        // In a turn of its own, as a click's release is: the action may replace the tree, and with
        // it this widget and this interface, while the bridge is still answering the request.
        QPointer<NodeWidget> pressed(node());
        // The widget is also the call's context, so Qt drops the queued call if the widget is
        // destroyed first.
        QMetaObject::invokeMethod(
            pressed.data(),
            [pressed] {
                // Asked again because `setNode` may have run since the request and left a node
                // that no click works.
                if (pressed && pressed->clickable())
                    pressed->activate();
            },
            Qt::QueuedConnection);
    }

    // This count, `child` and `indexOfChild` must agree: a merged node answers 0, null and -1,
    // though its child widgets still exist.
    int childCount() const override { return node()->access().merged ? 0 : QAccessibleWidget::childCount(); }
    QAccessibleInterface* child(int index) const override {
        return node()->access().merged ? nullptr : QAccessibleWidget::child(index);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return node()->access().merged ? -1 : QAccessibleWidget::indexOfChild(child);
    }

private:
    // The cast holds because `factory` creates this interface for a `NodeWidget` only.
    NodeWidget* node() const { return static_cast<NodeWidget*>(widget()); }
};

} // namespace

void NodeAccessible::install() {
    // The static's initializer runs once, so later calls do not register the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(&NodeAccessible::factory);
        return true;
    }();
    (void)installed;
}

QAccessibleInterface* NodeAccessible::factory(const QString&, QObject* object) {
    if (auto* widget = dynamic_cast<NodeWidget*>(object))
        return new NodeInterface(widget);
    // Null leaves the object to Qt's other factories.
    return nullptr;
}

} // namespace zentrova::ui::qt
