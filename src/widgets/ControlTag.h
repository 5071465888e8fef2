#pragma once
// Every control carries its dialog id in the "controlId" property and a
// stable object name, so that the program and its tests find it by either.
// Thread contract: the GUI thread, like the widgets themselves.

#include <QString>
#include <QVariant>
#include <QWidget>

namespace velotune {

// A control without an id of its own (0 or less: a static caption) gets
// only its name.
inline void TagControl(QWidget* w, int id, const QString& name) {
    if (id > 0) w->setProperty("controlId", id);
    w->setObjectName(name);
}

inline int ControlIdOf(const QWidget* w) { return w->property("controlId").toInt(); }

}  // namespace velotune
