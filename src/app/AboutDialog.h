#pragma once
// The About box: the icon, the version line and the maker's notice, OK.
//
// Thread contract: window thread only.

#include <QDialog>

namespace velotune {

class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent = nullptr);
};

}  // namespace velotune
