#include "view/MainView.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QRadioButton>
#include <QTabBar>

#include <algorithm>
#include <utility>
#include <vector>

#include "pages/InputPage.h"
#include "pages/OutputPage.h"
#include "pages/ReloadEvent.h"
#include "view/DialogUnits.h"
#include "view/DownloadBox.h"
#include "view/LevelSliders.h"
#include "view/ViewEvents.h"
#include "widgets/EditHistory.h"
#include "widgets/UserPrompts.h"

namespace velotune {

namespace {

constexpr QRect kTabControlRect(20, 60, 1235, 567);
// The pages sit in the tab control below its row of tabs, 18 pixels down.
constexpr int kPageTop = 18;

// Tab labels are padded with blanks to 16 characters, as the processor's
// users have always seen them.
constexpr const char* kTabLabels[] = {"Input           ", "Treble Output   ", "Bass Output     "};

}  // namespace

MainView::MainView(ParameterStore& store, engine::Link& link, UserPrompts& prompts, QWidget* parent)
    : QWidget(parent),
      store_(store),
      link_(link),
      prompts_(prompts),
      mailbox_(std::make_shared<EventMailbox>(this)),
      history_(new EditHistory(store, this)) {
    setObjectName(QStringLiteral("mainView"));
    setMinimumSize(kFormWidth, kFormHeight);

    // The level sliders span the top of the form from its left edge, so that
    // their places are the view's; the indicator lies above them.
    levels_ = new LevelSliders(store_, *history_, this);
    levels_->setGeometry(0, 0, kFormWidth, kTabControlRect.top());
    indicator_ = new QRadioButton(QStringLiteral("Connection"), this);
    indicator_->setObjectName(QStringLiteral("connectionIndicator"));
    indicator_->setEnabled(false);
    indicator_->setChecked(false);
    // A display, not a control: only Connect, Disconnect and a lost port
    // change it, never a click or the space bar.
    indicator_->setFocusPolicy(Qt::NoFocus);
    indicator_->setAttribute(Qt::WA_TransparentForMouseEvents);
    std::vector<std::pair<QWidget*, QRect>> row{{indicator_, DialogRect(14, 15, 52, 10)}};
    row.insert(row.end(), levels_->row().begin(), levels_->row().end());
    PlaceRow(row, fontMetrics());

    createTabControl();
    showChannel(ChannelId::Input);
    for (ChannelPage* p : pages_) p->setHistory(history_);
    history_->setRefresh([this] {
        // The page on show takes the record back in the same way as after a
        // Recall; the others reload when their tab is chosen.
        levels_->setFromCells();
        postReload(store_.activeChannel());
    });

    // Treble first, then Input, then Bass: the order in which the sliders
    // have always been set at start-up.
    levels_->setFromCell(ChannelId::TrebleOutput);
    levels_->setFromCell(ChannelId::Input);
    levels_->setFromCell(ChannelId::BassOutput);
    page(ChannelId::TrebleOutput)->fillLists();
    page(ChannelId::BassOutput)->fillLists();
    page(ChannelId::Input)->fillLists();

    store_.loadStartupState();
    page(ChannelId::Input)->layoutStep();

    const EventMailboxPtr mailbox = mailbox_;
    DeviceListener& listener = *this;
    device_ = std::make_unique<DeviceController>(link_, listener, [mailbox](std::function<void()> call) {
        mailbox->post(new WindowCallEvent(std::move(call)));
    });
}

MainView::~MainView() {
    // No call of the controller's reaches the view from here on.
    mailbox_->close();
    device_.reset();
}

void MainView::createTabControl() {
    tabControl_ = new QWidget(this);
    tabControl_->setObjectName(QStringLiteral("tabControl"));
    tabControl_->setGeometry(kTabControlRect);

    tabBar_ = new QTabBar(tabControl_);
    tabBar_->setObjectName(QStringLiteral("channelTabs"));
    tabBar_->setDrawBase(true);
    tabBar_->setExpanding(false);
    for (const char* label : kTabLabels) {
        const int index = tabBar_->addTab(QString::fromLatin1(label));
        // A screen reader says the page's name, not the blanks that pad it.
        tabBar_->setAccessibleTabName(index, QString::fromLatin1(label).trimmed());
    }
    // The desktop's tabs are taller than the 18 pixels the pages leave them:
    // they overlap the page's empty top edge instead of being cut off.
    tabBar_->setGeometry(0, 0, kTabControlRect.width(), std::max(kPageTop, tabBar_->sizeHint().height()));

    pages_[0] = new InputPage(store_, prompts_, tabControl_);
    pages_[1] = new TrebleOutputPage(store_, prompts_, tabControl_);
    pages_[2] = new BassOutputPage(store_, prompts_, tabControl_);
    for (ChannelPage* p : pages_) {
        p->move(0, kPageTop);
        connect(p, &ChannelPage::channelResetRequested, this, &MainView::resetChannel);
    }
    tabBar_->raise();

    tabBar_->setCurrentIndex(0);
    connect(tabBar_, &QTabBar::currentChanged, this, &MainView::onTabChanged);
}

void MainView::showChannel(ChannelId channel) {
    for (ChannelPage* p : pages_) p->setVisible(p->channel() == channel);
    store_.setActiveChannel(channel);
}

void MainView::onTabChanged(int index) {
    if (index < 0 || index >= kChannelCount) return;
    const auto channel = static_cast<ChannelId>(index);
    // The change sender compares a channel's limiter, delay and crossover
    // cells only while it is the active one. A value typed on the page being
    // left is committed now and its block sent once more, as if Enter had
    // been pressed; else it would wait until the page is shown again, and an
    // Upload meanwhile would overwrite it.
    const ChannelId leaving = store_.activeChannel();
    if (leaving != channel) {
        page(leaving)->commitFocusedEdit();
        link_.flushBlock(leaving);
    }
    showChannel(channel);
    postReload(channel);
}

void MainView::postReload(ChannelId channel) {
    QCoreApplication::postEvent(page(channel), new QEvent(ReloadEventType(channel)));
}

void MainView::setBusyUi() {
    // A Connect ends by marking the whole working set as sent: an edit made
    // while it runs would never reach the processor, so editing waits.
    const bool editable = !device_->connecting();
    levels_->setEditable(editable);
    tabControl_->setEnabled(editable);
}

void MainView::resetChannel(ChannelId channel, std::uint8_t modeIndex) {
    device_->resetChannel(channel, modeIndex);
}

QSlider* MainView::levelSlider(ChannelId channel) const { return levels_->slider(channel); }
QLineEdit* MainView::levelEdit(ChannelId channel) const { return levels_->edit(channel); }
QMessageBox* MainView::uploadBox() const { return uploadBox_.data(); }
DownloadBox* MainView::downloadBox() const { return downloadBox_.data(); }

bool MainView::event(QEvent* e) { return RunWindowCall(e) || QWidget::event(e); }

}  // namespace velotune
