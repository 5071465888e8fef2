#pragma once
// The About box: the icon, the version line and the maker's notice, OK.
//
// Thread contract: window thread only.

#include <QDialog>

namespace velotune {

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};

}  // namespace velotune
