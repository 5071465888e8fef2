#pragma once
// The status bar's fields beside the message pane: where the program is
// connected ("Connected: COM3 (/dev/ttyUSB0)", "Port lost: ..." until the
// next Connect), whether the processor has every edit ("All changes sent",
// "Sending…"), and whether the working set differs from the stored mode it
// came from ("Mode1 (edited)"), so that a user knows before Export or Recall
// that page edits are not stored in a mode.
//
// Thread contract: window thread only. The link's state is read from its
// atomics on a slow timer; nothing here waits on the line.

#include <QWidget>

class QLabel;
class QTimer;

namespace velotune {

class MainView;
class ParameterStore;
namespace engine {
class Link;
}

class StatusFields : public QWidget {
    Q_OBJECT
public:
    // Fast enough to follow an edit as a user looks; the comparison it runs
    // is a few hundred atomic loads.
    static constexpr int kRefreshMs = 250;

    StatusFields(const ParameterStore& store, const engine::Link& link, const MainView& view,
                 QWidget* parent = nullptr);

    QLabel* connectionField() const { return connection_; }
    QLabel* syncField() const { return sync_; }
    QLabel* modeField() const { return mode_; }
    // Reads the link and the store again now (the timer does it on its own).
    void refresh();

private:
    void showConnected(int port, const QString& path);
    void showDisconnected(bool portLost);
    bool workingEdited(int mode) const;

    const ParameterStore& store_;
    const engine::Link& link_;
    const MainView& view_;
    QLabel* connection_ = nullptr;
    QLabel* sync_ = nullptr;
    QLabel* mode_ = nullptr;
    QString portName_;  // "COM3 (/dev/ttyUSB0)" of the last Connect
    QTimer* timer_ = nullptr;
};

}  // namespace velotune
