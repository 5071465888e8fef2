#pragma once
// The "Uploading......" box (caption "UpLoading"). While it is up it counts
// the settings as they arrive ("N of 180") and says when the processor has
// gone quiet for the link's silence limit, so that an upload that never ends
// (an echoing adapter answers our own request with what looks like the
// upload start) does not keep the box up for ever.
//
// Thread contract: window thread only; it polls the link's atomics.

#include <QMessageBox>

#include "sequences/UploadWatch.h"

class QTimer;

namespace velotune {

class UploadBox : public QMessageBox {
    Q_OBJECT
public:
    UploadBox(const engine::Link& link, QWidget* parent);

signals:
    // Nothing has come for the silence limit; the box stays up until closed.
    void stalled();

private:
    void poll();

    sequences::UploadWatch watch_;
    QTimer* timer_;
};

}  // namespace velotune
