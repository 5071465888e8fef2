/*
 * Builds three sunken labels in a row and keeps them current. The connection field changes on the
 * view's connect and disconnect signals, while the sync and mode fields are recomputed by refresh,
 * which the 250 ms timer and each signal handler call. refresh reads the link's connected and
 * sending state and compares the working set with the stored mode the view reports as its origin.
 */
#include "app/StatusFields.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>

#include "engine/ChangeSender.h"
#include "engine/Link.h"
#include "model/ParameterStore.h"
#include "view/MainView.h"

namespace velotune {

namespace {

QLabel* AddField(QHBoxLayout* row, const char* name, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setFrameShape(QFrame::Panel);
    label->setFrameShadow(QFrame::Sunken);
    label->setContentsMargins(4, 0, 4, 0);
    row->addWidget(label);
    return label;
}

void SetText(QLabel* label, const QString& text) {
    // Unchanged text is not set again: the timer must not cause relayouts.
    if (label->text() != text) label->setText(text);
}

}  // namespace

StatusFields::StatusFields(const ParameterStore& store, const engine::Link& link, const MainView& view,
                           QWidget* parent)
    : QWidget(parent), store_(store), link_(link), view_(view) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    connection_ = AddField(row, "statusConnection", this);
    sync_ = AddField(row, "statusSync", this);
    mode_ = AddField(row, "statusMode", this);
    // Gives the connection field its starting text "Not connected" and fills the other two through
    // refresh.
    showDisconnected(false);

    connect(&view, &MainView::deviceConnected, this, &StatusFields::showConnected);
    connect(&view, &MainView::deviceDisconnected, this, &StatusFields::showDisconnected);
    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, &StatusFields::refresh);
    timer_->start(kRefreshMs);
    // Fills the fields at once rather than a quarter second later at the first tick.
    refresh();
}

void StatusFields::showConnected(int port, const QString& path) {
    // Kept so that a later loss can name the port: port 3 on /dev/ttyUSB0 gives "COM3
    // (/dev/ttyUSB0)".
    portName_ = QStringLiteral("COM%1 (%2)").arg(port).arg(path);
    SetText(connection_, QStringLiteral("Connected: ") + portName_);
    refresh();
}

void StatusFields::showDisconnected(bool portLost) {
    SetText(connection_,
            portLost ? QStringLiteral("Port lost: ") + portName_ : QStringLiteral("Not connected"));
    refresh();
}

// Cell 0 (the Input level) is not part of a stored mode.
bool StatusFields::workingEdited(int mode) const {
    // Stops at the first differing cell; no difference in cells 1 onward means the mode is shown
    // as not edited.
    for (int n = 1; n < kCellCount; ++n)
        if (engine::CellChanged(store_.working.bits(n), store_.bank[mode].bits(n))) return true;
    return false;
}

void StatusFields::refresh() {
    const bool connected = link_.connected();
    sync_->setVisible(connected);
    if (connected)
        SetText(sync_,
                link_.sendingChanges() ? QStringLiteral("Sending…") : QStringLiteral("All changes sent"));
    const int origin = view_.workingOrigin();
    const QString name = QStringLiteral("Mode%1").arg(origin + 1);
    SetText(mode_, workingEdited(origin) ? name + QStringLiteral(" (edited)") : name);
}

}  // namespace velotune
