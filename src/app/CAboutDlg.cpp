/*
 * Builds the About dialog at a fixed size from an icon, two labels and an OK button that accepts
 * the dialog. Every position is given in dialog units and scaled to pixels by DialogRect.
 */
#include "app/CAboutDlg.h"

#include <QLabel>
#include <QPushButton>

#include "app/AppIcon.h"

namespace velotune {

namespace {

// Dialog units of the 8-point dialog font to pixels (see CVelotuneView.cpp).
QRect DialogRect(int x, int y, int w, int h) {
    // Integer scaling truncates. For example, DialogRect(0, 0, 170, 62) gives 255 by 100 pixels,
    // because 62 * 13 / 8 = 100.75 drops to 100.
    return QRect(x * 3 / 2, y * 13 / 8, w * 3 / 2, h * 13 / 8);
}

}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("dialog100"));
    setProperty("controlId", 100);
    setWindowTitle(QStringLiteral("About Velotune"));
    // 255 by 100 widened by 60 pixels gives 315 by 100, and the user cannot resize it.
    setFixedSize(DialogRect(0, 0, 170, 62).size().grownBy(QMargins(0, 0, 60, 0)));

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("aboutIcon"));
    icon->setPixmap(PaintAppIcon(32));
    icon->setGeometry(DialogRect(7, 15, 21, 20));

    auto* version = new QLabel(QStringLiteral("Velotune, Version 1.5"), this);
    version->setObjectName(QStringLiteral("aboutVersion"));
    version->setGeometry(DialogRect(42, 14, 154, 10));

    auto* notice = new QLabel(QStringLiteral("Copyright (C) 2026 The Velotune developers"), this);
    notice->setObjectName(QStringLiteral("aboutNotice"));
    notice->setGeometry(DialogRect(42, 26, 154, 10));

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("aboutOk"));
    ok->setProperty("controlId", 1);
    // As the default button it takes Enter, so Enter closes the dialog through accept().
    ok->setDefault(true);
    ok->setGeometry(DialogRect(153, 41, 50, 14));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace velotune
