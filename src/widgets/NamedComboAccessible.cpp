/*
 * Presents a non-editable QComboBox that has an accessible name through an accessible interface
 * whose value is the item it shows; other text requests go to QAccessibleWidget. The factory is
 * installed once per process.
 */
#include "widgets/NamedComboAccessible.h"

#include <QAccessibleWidget>
#include <QComboBox>

namespace velotune {

namespace {

class NamedComboAccessible : public QAccessibleWidget {
public:
    explicit NamedComboAccessible(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return static_cast<QComboBox*>(widget())->currentText();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* NamedComboFactory(const QString& className, QObject* object) {
    auto* box = qobject_cast<QComboBox*>(object);
    // Returning nullptr leaves the other widgets, and combo boxes that are unnamed or editable, to
    // Qt's own interfaces.
    if (className != QLatin1String("QComboBox") || box == nullptr || box->accessibleName().isEmpty() ||
        box->isEditable())
        return nullptr;
    return new NamedComboAccessible(box);
}

}  // namespace

void InstallNamedComboAccessible() {
    // The static initialiser runs the installation on the first call only, so repeated calls add
    // no second factory.
    static const bool installed = [] {
        QAccessible::installFactory(&NamedComboFactory);
        return true;
    }();
    (void)installed;
}

}  // namespace velotune
