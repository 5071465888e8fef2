#include "view/DownloadBox.h"

#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>

namespace velotune {

namespace {
constexpr int kGap = 8;
}  // namespace

DownloadBox::DownloadBox(int frames, QWidget* parent) : QProgressDialog(parent) {
    auto* bar = new QProgressBar(this);
    bar->setFormat(QStringLiteral("%v of %m frames"));
    setBar(bar);
    setWindowTitle(QStringLiteral("Download"));
    setLabelText(QStringLiteral("Downloading..."));
    setCancelButton(nullptr);
    setRange(0, frames);
    setValue(0);
    setMinimumDuration(0);
    setAutoClose(false);
    setAutoReset(false);
    verify_ = new QCheckBox(QStringLiteral("Verify after download"), this);
    verify_->setObjectName(QStringLiteral("verifyAfterDownload"));
    verify_->setChecked(false);
    resize(sizeHint());
}

bool DownloadBox::verifyAfter() const { return verify_ && verify_->isChecked(); }

QSize DownloadBox::sizeHint() const {
    // The progress box lays out its label and bar itself; the check box gets
    // a row of its own below them.
    const QSize base = QProgressDialog::sizeHint();
    const QSize check = verify_ ? verify_->sizeHint() : QSize();
    return QSize(std::max(base.width(), check.width() + 2 * kGap), base.height() + check.height() + kGap);
}

void DownloadBox::resizeEvent(QResizeEvent* e) {
    QProgressDialog::resizeEvent(e);
    if (!verify_) return;
    const int row = verify_->sizeHint().height();
    // The label takes whatever height is left over: give the check box's row
    // back from it and move the bar up.
    if (auto* label = findChild<QLabel*>())
        label->resize(label->width(), std::max(0, label->height() - row - kGap));
    if (auto* bar = findChild<QProgressBar*>()) bar->move(bar->x(), bar->y() - row - kGap);
    verify_->setGeometry(kGap * 2, height() - row - kGap, width() - kGap * 4, row);
}

}  // namespace velotune
