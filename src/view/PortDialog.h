#pragma once
// Device > "Port...": every port of the port map (local devices and network
// ports) with its state, and the choice of the port Connect uses, or "Any
// port (first that answers)". The states come from a PortSurvey on a thread
// of its own; "Probe" asks each free port whether a processor answers. The
// window never waits: results arrive as posted events.
//
// Thread contract: window thread only; the survey's reports reach the dialog
// through its mailbox.

#include <QDialog>

#include <memory>

#include "engine/PortSurvey.h"
#include "ports/SystemPorts.h"
#include "view/EventMailbox.h"

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace velotune {

class PortDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kAnyPort = -1;

    // `connectedPort`: the port the window is connected on (listed as
    // "connected" and left alone), or 0. `chosen`: the current choice.
    PortDialog(const ports::SystemPorts& ports, int connectedPort, int chosen, QWidget* parent = nullptr);
    ~PortDialog() override;

    // The selected row: a COM number, or kAnyPort.
    int chosenPort() const;
    void choose(int port);
    // Asks each free port whether a processor answers.
    void probe();
    // A port's state as listed ("" for a port not listed).
    QString stateText(int port) const;
    // True while the survey runs.
    bool surveying() const { return surveying_; }

signals:
    // The survey has reported every port.
    void surveyFinished();

protected:
    bool event(QEvent* e) override;

private:
    void startSurvey(bool askProcessors);
    QTreeWidgetItem* rowOf(int port) const;

    const ports::SystemPorts ports_;
    const int connectedPort_;
    EventMailboxPtr mailbox_;
    QTreeWidget* list_ = nullptr;
    QPushButton* probeButton_ = nullptr;
    bool surveying_ = false;
    std::unique_ptr<engine::PortSurvey> survey_;  // last: stopped first
};

}  // namespace velotune
