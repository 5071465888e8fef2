/*
 * Builds the About box: the painted icon, the version line, the notice and a default OK button
 * that accepts. Children are placed on the dialog template's grid through DialogRect. The labels
 * size themselves to their text first, because the box's width depends on them: it widens when the
 * text needs more room, and OK stays anchored to the right edge.
 */
#include "app/AboutDialog.h"

#include <QLabel>
#include <QPushButton>

#include <algorithm>

#include "app/AppIcon.h"
#include "app/AppVersion.h"
#include "view/DialogUnits.h"

namespace velotune {

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("aboutDialog"));
    setWindowTitle(QStringLiteral("About Velotune"));
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("aboutIcon"));
    icon->setPixmap(PaintAppIcon(32));
    icon->setGeometry(DialogRect(7, 15, 21, 20));

    auto* version = new QLabel(QStringLiteral("Velotune, Version ") + AppVersion(), this);
    version->setObjectName(QStringLiteral("aboutVersion"));
    version->move(DialogRect(42, 14, 0, 0).topLeft());
    // Sizes the label to its text so that its right edge is known below.
    version->adjustSize();

    auto* notice = new QLabel(QStringLiteral("Copyright (C) 2026 The Velotune developers"), this);
    notice->setObjectName(QStringLiteral("aboutNotice"));
    notice->move(DialogRect(42, 26, 0, 0).topLeft());
    notice->adjustSize();

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("aboutOk"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    // The box is as wide as the dialog template, or wider when the desktop's
    // font needs it; OK keeps its distance from the right edge.
    const QRect form = DialogRect(0, 0, 170, 62);
    const int textRight = std::max(version->geometry().right(), notice->geometry().right());
    // QRect::right() is left + width - 1, hence the + 1. For example, a template width of 300, a
    // text right of 320 and a margin of 14 give max(300, 335) = 335.
    const int width = std::max(form.width(), textRight + 1 + DialogRect(7, 0, 0, 0).x());
    const QRect okRect = DialogRect(113, 41, 50, 14);
    // Keeps OK's gap to the right edge. With a template width of 300 and OK at 200, the gap is
    // 100, so at width 335 OK goes to 235.
    ok->setGeometry(width - (form.width() - okRect.x()), okRect.y(), okRect.width(), okRect.height());
    setFixedSize(width, form.height());
}

}  // namespace velotune
