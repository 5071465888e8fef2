#pragma once
// The "Download" progress box: "Downloading..." with a bar counting the
// frames, and a "Verify after download" check box (off by default) asking for
// the processor to be checked against what was sent once the download is in.
//
// Thread contract: window thread only.

#include <QProgressDialog>

class QCheckBox;

namespace velotune {

class DownloadBox : public QProgressDialog {
    Q_OBJECT
public:
    DownloadBox(int frames, QWidget* parent);

    bool verifyAfter() const;
    QCheckBox* verifyCheck() const { return verify_; }
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    QCheckBox* verify_ = nullptr;
};

}  // namespace velotune
