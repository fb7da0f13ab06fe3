// SPDX-License-Identifier: GPL-3.0-or-later
#include "AccessibleForms.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QLineEdit>

namespace {

// A combo box as Qt's own interface presents it (the list and, when editable, the line edit as
// children; its text as the value; opening the list as the action), but named by its accessible
// name where it has one: the caption of its label, where Qt on Linux gives the language or the
// size it shows.
class NamedComboBoxAccessible : public QAccessibleWidget {
public:
    explicit NamedComboBoxAccessible(QComboBox* combo)
        : QAccessibleWidget(combo, QAccessible::ComboBox) {}

    QString text(QAccessible::Text t) const override {
        switch (t) {
            case QAccessible::Name:
                if (!Combo()->accessibleName().isEmpty()) {
                    return Combo()->accessibleName();
                }
                return Value();
            case QAccessible::Value:
                return Value();
            default:
                return QAccessibleWidget::text(t);
        }
    }

    int childCount() const override { return Combo()->isEditable() ? 2 : 1; }

    // An editable box is the focus proxy of its line edit, where the typing happens.
    QAccessibleInterface* focusChild() const override {
        return Combo()->isEditable() ? child(1) : nullptr;
    }

    QAccessibleInterface* child(int index) const override {
        if (index == 0) {
            return QAccessible::queryAccessibleInterface(Combo()->view());
        }
        if (index == 1 && Combo()->isEditable()) {
            return QAccessible::queryAccessibleInterface(Combo()->lineEdit());
        }
        return nullptr;
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        if (child == nullptr) {
            return -1;
        }
        if (child->object() == Combo()->view()) {
            return 0;
        }
        if (Combo()->isEditable() && child->object() == Combo()->lineEdit()) {
            return 1;
        }
        return -1;
    }

    QAccessibleInterface* childAt(int x, int y) const override {
        if (Combo()->isEditable() &&
            Combo()->lineEdit()->geometry().contains(Combo()->mapFromGlobal(QPoint(x, y)))) {
            return child(1);
        }
        return nullptr;
    }

    QStringList actionNames() const override {
        return {QAccessibleActionInterface::showMenuAction(),
                QAccessibleActionInterface::pressAction()};
    }

    void doAction(const QString& actionName) override {
        if (actionName != QAccessibleActionInterface::showMenuAction() &&
            actionName != QAccessibleActionInterface::pressAction()) {
            return;
        }
        if (Combo()->view()->isVisible()) {
            Combo()->hidePopup();
        } else {
            Combo()->showPopup();
        }
    }

    QStringList keyBindingsForAction(const QString& /*actionName*/) const override { return {}; }

private:
    QComboBox* Combo() const { return static_cast<QComboBox*>(widget()); }
    QString Value() const {
        return Combo()->isEditable() ? Combo()->lineEdit()->text() : Combo()->currentText();
    }
};

QAccessibleInterface* FormsAccessible(const QString& className, QObject* object) {
    if (object == nullptr || !object->isWidgetType()) {
        return nullptr;
    }
    if (className == QLatin1String("TForm1")) {
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    }
    // Every combo box: the interface is made the first time anything asks, which can be before
    // the form has named the box; unnamed, it is named by its text as Qt's own.
    if (className == QLatin1String("QComboBox")) {
        return new NamedComboBoxAccessible(static_cast<QComboBox*>(object));
    }
    return nullptr;
}

}  // namespace

void InstallAccessibleForms() {
    static const bool installed = [] {
        QAccessible::installFactory(FormsAccessible);
        return true;
    }();
    Q_UNUSED(installed);
}
