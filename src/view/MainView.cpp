#include "view/MainView.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QRadioButton>
#include <QSlider>
#include <QTabBar>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "pages/InputPage.h"
#include "pages/OutputPage.h"
#include "pages/ReloadEvent.h"
#include "view/Command.h"
#include "view/DialogUnits.h"
#include "view/DownloadBox.h"
#include "view/LevelFormat.h"
#include "view/LevelWords.h"
#include "view/ViewEvents.h"
#include "widgets/EditHistory.h"
#include "widgets/EditText.h"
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

MainView::MainView(ParameterStore& store, link::Link& link, UserPrompts& prompts,
                             QWidget* parent)
    : QWidget(parent),
      store_(store),
      link_(link),
      prompts_(prompts),
      mailbox_(std::make_shared<EventMailbox>(this)),
      history_(new EditHistory(store, this)),
      worker_(std::make_unique<SequenceWorker>()) {
    setObjectName(QStringLiteral("mainView"));
    setMinimumSize(kFormWidth, kFormHeight);

    levels_[0] = {nullptr, nullptr, -10.0f, cell::kInputLevel};
    levels_[1] = {nullptr, nullptr, -6.0f, cell::kTrebleLevel};
    levels_[2] = {nullptr, nullptr, 0.0f, cell::kBassLevel};
    createControls();
    showLevels();

    createTabControl();
    showChannel(ChannelId::Input);
    for (ChannelPage* p : pages_) p->setHistory(history_);
    history_->setRefresh([this] {
        // The page on show takes the record back in the same way as after a
        // Recall; the others reload when their tab is chosen.
        setSlidersFromCells();
        postReload(store_.activeChannel());
    });

    // Treble first, then Input, then Bass: the order in which the sliders
    // have always been set at start-up.
    setSliderFromCell(ChannelId::TrebleOutput);
    setSliderFromCell(ChannelId::Input);
    setSliderFromCell(ChannelId::BassOutput);
    page(ChannelId::TrebleOutput)->fillLists();
    page(ChannelId::BassOutput)->fillLists();
    page(ChannelId::Input)->fillLists();

    store_.loadStartupState();
    page(ChannelId::Input)->layoutStep();

    const EventMailboxPtr mailbox = mailbox_;
    link_.setNoticeHandler([mailbox] { mailbox->post(new QEvent(kLinkNoticeEvent)); });
}

MainView::~MainView() {
    link_.setNoticeHandler({});
    mailbox_->close();
    // A download, handshake or upload wait still running would hold the
    // closing program for seconds: end it at its next step.
    link_.stopSequences();
    worker_.reset();
}

void MainView::createControls() {
    // The top row, left to right, with each control's place on the form.
    std::vector<std::pair<QWidget*, QRect>> row;

    indicator_ = new QRadioButton(QStringLiteral("Connection"), this);
    indicator_->setObjectName(QStringLiteral("connectionIndicator"));
    indicator_->setEnabled(false);
    indicator_->setChecked(false);
    // A display, not a control: only Connect, Disconnect and a lost port
    // change it, never a click or the space bar.
    indicator_->setFocusPolicy(Qt::NoFocus);
    indicator_->setAttribute(Qt::WA_TransparentForMouseEvents);
    row.emplace_back(indicator_, DialogRect(14, 15, 52, 10));

    struct Level {
        ChannelId channel;
        const char* label;
        QRect labelRect;
        QRect sliderRect;
        QRect editRect;
        const char* name;
    };
    const Level levels[] = {
        {ChannelId::Input, "Input Vol(dB)", DialogRect(103, 12, 44, 13), DialogRect(153, 13, 100, 15),
         DialogRect(259, 14, 20, 14), "input"},
        {ChannelId::TrebleOutput, "Treble Vol(dB)", DialogRect(288, 15, 50, 13), DialogRect(341, 13, 100, 15),
         DialogRect(439, 14, 20, 14), "treble"},
        {ChannelId::BassOutput, "Bass Vol(dB)", DialogRect(466, 15, 47, 11), DialogRect(512, 12, 100, 15),
         DialogRect(619, 14, 20, 14), "bass"},
    };
    for (const Level& l : levels) {
        auto* label = new QLabel(QString::fromLatin1(l.label), this);
        label->setObjectName(QLatin1String(l.name) + QStringLiteral("LevelLabel"));
        row.emplace_back(label, l.labelRect);

        auto* slider = new QSlider(Qt::Horizontal, this);
        slider->setObjectName(QLatin1String(l.name) + QStringLiteral("LevelSlider"));
        slider->setRange(kLevelSliderMin, kLevelSliderMax);
        slider->setTickPosition(QSlider::NoTicks);
        slider->setSingleStep(1);
        // A page step is a fifth of the range.
        slider->setPageStep((kLevelSliderMax - kLevelSliderMin) / 5);
        row.emplace_back(slider, l.sliderRect);

        auto* edit = new QLineEdit(this);
        edit->setObjectName(QLatin1String(l.name) + QStringLiteral("LevelEdit"));
        edit->setReadOnly(true);
        edit->setFocusPolicy(Qt::NoFocus);
        row.emplace_back(edit, l.editRect);
        NameLevelControls(l.channel, slider, edit);

        LevelControls& level = levels_[static_cast<int>(l.channel)];
        level.slider = slider;
        level.edit = edit;
        const ChannelId channel = l.channel;
        const QString step = QString::fromLatin1(l.label).section(QLatin1Char(' '), 0, 0) + QStringLiteral(" Level");
        // A press on the thumb runs the handler as the pages' sliders do: a
        // level off the slider's grid (an import's Preamp) takes the slider's.
        connect(slider, &QSlider::sliderPressed, this, [this, channel, slider, step] {
            history_->begin(slider, step);
            EditStep gesture(history_, slider, step);
            applySliderPosition(channel, slider->value());
        });
        connect(slider, &QSlider::sliderReleased, this, [this, slider] { history_->end(slider); });
        connect(slider, &QSlider::valueChanged, this, [this, channel, slider, step](int position) {
            EditStep gesture(history_, slider, step);
            applySliderPosition(channel, position);
        });
    }
    placeRow(row);
}

void MainView::placeRow(const std::vector<std::pair<QWidget*, QRect>>& row) {
    // The form's places were measured for a narrow dialog font; with the
    // desktop's font a caption may need more room. Each control keeps its
    // place when it fits and moves right just as far as its neighbour needs.
    const QFontMetrics metrics = fontMetrics();
    int cursor = 0;
    for (const auto& [widget, rect] : row) {
        int width = rect.width();
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            width = std::max(width, metrics.horizontalAdvance(label->text()) + 4);
        } else if (qobject_cast<QLineEdit*>(widget)) {
            width = std::max(width, metrics.horizontalAdvance(QStringLiteral("-79.5")) + 12);
        } else if (qobject_cast<QRadioButton*>(widget)) {
            width = std::max(width, widget->sizeHint().width());
        }
        const int height = std::max(rect.height(), widget->sizeHint().height());
        const int x = std::max(rect.x(), cursor);
        widget->setGeometry(x, rect.center().y() - height / 2, width, height);
        cursor = x + width + 6;
    }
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

void MainView::applySliderPosition(ChannelId channel, int position) {
    LevelControls& level = levels_[static_cast<int>(channel)];
    level.value = LevelOfPosition(position);
    store_.editCell(level.cell, level.value);
    showLevels();
}

void MainView::showLevels() {
    for (const LevelControls& level : levels_)
        ShowFromStart(level.edit, QString::fromStdString(FormatLevel(level.value)));
}

void MainView::setSliderFromCell(ChannelId channel) {
    LevelControls& level = levels_[static_cast<int>(channel)];
    {
        // The write-back below runs whether the position changed or not.
        const QSignalBlocker quiet(level.slider);
        level.slider->setValue(PositionOfLevel(store_.working.cell(level.cell)));
    }
    applySliderPosition(channel, level.slider->value());
}

void MainView::setSlidersFromCells() {
    setSliderFromCell(ChannelId::Input);
    setSliderFromCell(ChannelId::TrebleOutput);
    setSliderFromCell(ChannelId::BassOutput);
}

QMessageBox* MainView::uploadBox() const { return uploadBox_.data(); }
DownloadBox* MainView::downloadBox() const { return downloadBox_.data(); }

bool MainView::event(QEvent* e) {
    if (e->type() == kWindowCallEvent) {
        static_cast<WindowCallEvent*>(e)->run();
        return true;
    }
    if (e->type() == kLinkNoticeEvent) {
        handleLinkNotice();
        return true;
    }
    return QWidget::event(e);
}

}  // namespace velotune
