/*
 * Polls the link's upload watch every 100 ms and shows in the box's informative text how many of
 * the link's upload settings have come, as "N of total"; the first poll that reports a stall ends
 * the polling and emits stalled().
 */
#include "view/UploadBox.h"

#include <QTimer>

namespace velotune {

namespace {
constexpr int kPollMs = 100;
}

UploadBox::UploadBox(const engine::Link& link, QWidget* parent)
    : QMessageBox(QMessageBox::Information, QStringLiteral("UpLoading"), QStringLiteral("Uploading......"),
                  QMessageBox::Ok, parent),
      watch_(link),
      timer_(new QTimer(this)) {
    setInformativeText(QStringLiteral("0 of %1").arg(engine::Link::kUploadSettingCount));
    connect(timer_, &QTimer::timeout, this, &UploadBox::poll);
    timer_->start(kPollMs);
}

void UploadBox::poll() {
    const sequences::UploadWatch::Status status = watch_.poll();
    setInformativeText(
        QStringLiteral("%1 of %2").arg(status.settings).arg(engine::Link::kUploadSettingCount));
    if (status.stalled) {
        // The timer is stopped before the signal, so no later poll runs and stalled() comes at
        // most once per box.
        timer_->stop();
        emit stalled();
    }
}

}  // namespace velotune
