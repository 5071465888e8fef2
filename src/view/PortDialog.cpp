/*
 * Lists a first "Any port" row holding kAnyPort, then one row per port number. Each row keeps its
 * number in column 0 under kPortRole, and rowOf and chosenPort read it back from there. The states
 * come from an engine::PortSurvey on its own thread. Its report and done callbacks only post
 * WindowCallEvents through the mailbox, and event() runs them on the window thread. Probe restarts
 * the survey with askProcessors set, and the destructor closes the mailbox before stopping the
 * survey.
 */
#include "view/PortDialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <string>

#include "view/ViewEvents.h"

namespace velotune {

namespace {

enum Column { kPortColumn, kDeviceColumn, kStateColumn };
constexpr int kPortRole = Qt::UserRole;

const QString kChecking = QStringLiteral("checking...");

}  // namespace

PortDialog::PortDialog(const ports::SystemPorts& ports, int connectedPort, int chosen, QWidget* parent)
    : QDialog(parent),
      ports_(ports),
      connectedPort_(connectedPort),
      mailbox_(std::make_shared<EventMailbox>(this)) {
    setWindowTitle(QStringLiteral("Port"));
    setObjectName(QStringLiteral("portDialog"));

    list_ = new QTreeWidget(this);
    list_->setObjectName(QStringLiteral("portList"));
    list_->setHeaderLabels({QStringLiteral("Port"), QStringLiteral("Device"), QStringLiteral("State")});
    list_->setRootIsDecorated(false);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    auto* any = new QTreeWidgetItem(list_, {QStringLiteral("Any port (first that answers)")});
    any->setData(kPortColumn, kPortRole, kAnyPort);
    any->setFirstColumnSpanned(true);
    for (int n : ports_.numbers()) {
        // The connected port is also passed to the survey, and its row starts as "connected"
        // instead of "checking...".
        const QString state = n == connectedPort_ ? QStringLiteral("connected") : kChecking;
        auto* row = new QTreeWidgetItem(
            list_, {QStringLiteral("COM%1").arg(n), QString::fromStdString(ports_.pathOf(n)), state});
        row->setData(kPortColumn, kPortRole, n);
    }
    list_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // A chosen port that is not listed falls back to the Any row: chosen 9 with ports 3 and 7
    // selects Any.
    choose(chosen);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    probeButton_ = buttons->addButton(QStringLiteral("Probe"), QDialogButtonBox::ActionRole);
    probeButton_->setToolTip(QStringLiteral("Ask each free port whether a processor answers"));
    connect(probeButton_, &QPushButton::clicked, this, &PortDialog::probe);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(list_, &QTreeWidget::itemDoubleClicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Connect uses:"), this));
    layout->addWidget(list_);
    layout->addWidget(buttons);
    resize(700, 320);

    // The first survey only reads states; processors are asked only after Probe.
    startSurvey(false);
}

PortDialog::~PortDialog() {
    // The mailbox is closed first, so reports posted while the survey stops are not delivered to
    // the dialog being destroyed.
    mailbox_->close();
    survey_.reset();
}

void PortDialog::startSurvey(bool askProcessors) {
    survey_.reset();  // a survey still running ends first: one at a time opens ports
    surveying_ = true;
    probeButton_->setEnabled(false);
    // The lambdas run on the survey's thread and touch only this mailbox copy; `this` is used only
    // inside the posted calls, which run on the window thread.
    const EventMailboxPtr mailbox = mailbox_;
    auto report = [this, mailbox](int port, const std::string& text) {
        const QString state = QString::fromStdString(text);
        mailbox->post(new WindowCallEvent([this, port, state] {
            // A report for a port that has no row is dropped.
            if (QTreeWidgetItem* row = rowOf(port)) row->setText(kStateColumn, state);
        }));
    };
    auto done = [this, mailbox] {
        mailbox->post(new WindowCallEvent([this] {
            surveying_ = false;
            probeButton_->setEnabled(true);
            emit surveyFinished();
        }));
    };
    survey_ = std::make_unique<engine::PortSurvey>(ports_, connectedPort_, askProcessors, std::move(report),
                                                   std::move(done));
}

void PortDialog::probe() {
    for (int n : ports_.numbers()) {
        QTreeWidgetItem* row = rowOf(n);
        // The connected port keeps its "connected" state.
        if (row && n != connectedPort_) row->setText(kStateColumn, kChecking);
    }
    startSurvey(true);
}

int PortDialog::chosenPort() const {
    const QList<QTreeWidgetItem*> selected = list_->selectedItems();
    // No selection counts as Any; the Any row also yields kAnyPort through its stored -1.
    return selected.isEmpty() ? kAnyPort : selected.front()->data(kPortColumn, kPortRole).toInt();
}

void PortDialog::choose(int port) {
    QTreeWidgetItem* row = rowOf(port);
    if (!row) row = rowOf(kAnyPort);
    list_->setCurrentItem(row);
    row->setSelected(true);
}

QString PortDialog::stateText(int port) const {
    // The Any row spans its columns and has no state text, so kAnyPort returns an empty string
    // without a search.
    const QTreeWidgetItem* row = port == kAnyPort ? nullptr : rowOf(port);
    return row ? row->text(kStateColumn) : QString();
}

QTreeWidgetItem* PortDialog::rowOf(int port) const {
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = list_->topLevelItem(i);
        if (row->data(kPortColumn, kPortRole).toInt() == port) return row;
    }
    return nullptr;
}

// Posted window calls run here; every other event goes on to QDialog.
bool PortDialog::event(QEvent* e) { return RunWindowCall(e) || QDialog::event(e); }

}  // namespace velotune
