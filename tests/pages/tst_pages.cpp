// The three channel pages on real widgets, without a processor: layout, every
// editing path (member, table index, working cell, text), reading the edits,
// reload, Reset, the keys, the crossovers and the Mute and "180" buttons.

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QGroupBox>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>
#include <QtTest>

#include <clocale>
#include <memory>

#include "graph/view/ResponseGraph.h"
#include "model/ChannelLayout.h"
#include "pages/InputPage.h"
#include "pages/OutputPage.h"
#include "support/PageInput.h"
#include "support/WindowFixture.h"
#include "view/LevelFormat.h"
#include "widgets/ColourButton.h"
#include "widgets/SpinButtons.h"

using namespace velotune;
using namespace velotune::test;

// Lets QSignalSpy arguments that hold a ChannelId be read back with value<ChannelId>() in the
// Reset tests.
Q_DECLARE_METATYPE(velotune::ChannelId)

namespace {

// Runs one click of the named SpinButtons with the given delta. The tests pass 1 for the up step
// and -1 for the down step.
void Step(ChannelPage* page, const QString& spin, int delta) { Control<SpinButtons>(page, spin)->click(delta); }

// The width an edit has for its text: inside its frame and QLineEdit's own
// two-pixel margin on each side.
int TextRoom(const QLineEdit* edit) {
    QStyleOptionFrame opt;
    opt.initFrom(edit);
    // Builds a frame option from the edit's own frame setting and the style's default frame width.
    // The style then reports the contents rectangle, from which the text margins and two pixels a
    // side are taken.
    opt.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, edit) : 0;
    opt.midLineWidth = 0;
    opt.state |= QStyle::State_Sunken;
    const QRect contents = edit->style()->subElementRect(QStyle::SE_LineEditContents, &opt, edit);
    constexpr int kLineEditMargin = 2;
    return contents.width() - edit->textMargins().left() - edit->textMargins().right() - 2 * kLineEditMargin;
}

// The width a closed list has for the text of its item.
int TextRoom(const QComboBox* list) {
    QStyleOptionComboBox opt;
    opt.initFrom(list);
    opt.editable = list->isEditable();
    opt.frame = list->hasFrame();
    opt.subControls = QStyle::SC_All;
    // The style's edit-field rectangle of the closed list, less two pixels, is the room for an
    // item's text.
    return list->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, list).width() - 2;
}

// Where a caption draws its text: at its left edge, centred in height.
QRect TextRect(const QLabel* label) {
    const QFontMetrics metrics = label->fontMetrics();
    const QRect r = label->geometry();
    // Example: a label 24 pixels high with a 16-pixel font gets a text rectangle from y + 4 to y +
    // 20, as wide as its text.
    return QRect(r.x(), r.y() + (r.height() - metrics.height()) / 2, metrics.horizontalAdvance(label->text()),
                 metrics.height());
}

// The row, in its parent's coordinates, where a group box draws the top
// line of its frame: the first row that differs from the one above it in the
// group's middle column, where the title does not reach.
int FrameTop(QGroupBox* group) {
    // Row 0 serves as the background sample. The middle column stays clear of the title, so the
    // first differing row there is the frame's top line. A group with no such row gives its own
    // top edge.
    const QImage picture = group->grab().toImage();
    const int x = picture.width() / 2;
    for (int y = 1; y < picture.height(); ++y)
        if (picture.pixel(x, y) != picture.pixel(x, 0)) return group->y() + y;
    return group->y();
}

// The widest text each width of edit shows: a frequency in tenths in the
// 48-pixel band and crossover edits, an Input limiter value in tenths in the
// 40-pixel limiter and delay edits.
QString WidestText(const QLineEdit* edit) {
    // Edits 48 pixels wide or more must fit "20600.0"; narrower ones must fit "5000.0".
    return edit->width() >= 48 ? QStringLiteral("20600.0") : QStringLiteral("5000.0");
}

}  // namespace

// A Qt Test class: each private slot is one test, and a slot's _data partner supplies its rows.
// init and cleanup run around every test or row, so each starts with a new window fixture.
class TestPages : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startupShowsInputWithoutReload();
    void outputPagesLoadOnFirstSelection();
    void layoutRectangles_data();
    void layoutRectangles();
    void bandPaths_data();
    void bandPaths();
    void gainSliderTopThenSpinDown();
    void frequencySpinLimits();
    void typedValues_data();
    void typedValues();
    void unreadableTextPromptsAndStops();
    void germanDesktopReadsDecimalPoints();
    void focusOutCommitsLikeEnter();
    void longTextsShowFromTheStart_data();
    void longTextsShowFromTheStart();
    void everyTextFitsItsPlace();
    void pressOnASliderThumbRunsItsHandler_data();
    void pressOnASliderThumbRunsItsHandler();
    void pressOnALevelSliderThumbRunsItsHandler();
    void enterAndEscapeAreSwallowed();
    void limiterPaths_data();
    void limiterPaths();
    void reloadClampsAndWritesBack();
    void resetRestoresBandsAndAsksTheProcessor();
    void resetAfterTabChangeGoesToItsOwnChannel();
    void bassBand2StaysDisabled();
    void delayAndDistance();
    void location();
    void crossoverSlider_data();
    void crossoverSlider();
    void crossoverTypedAndStepped();
    void crossoverTypes();
    void muteAndPhase();
    void muteFollowsItsCellOnReload();
    void ownerDrawnButtonColours();
    void pagesDisabledWhileConnecting();
    void graphDrags_data();
    void graphDrags();
    void crossoverAndLockedBandDrags();

private:
    // Selects the channel's tab through the fixture, which is what makes a page reload, and
    // returns that page.
    ChannelPage* show(ChannelId channel) { return w_->showChannel(channel); }
    // Returns a page without selecting it, so it neither reloads nor lays out.
    ChannelPage* page(ChannelId c) const { return w_->view()->page(c); }
    // Reads a cell of the working record, the record the pages edit.
    float cell(int n) const { return w_->store.working.cell(n); }
    std::unique_ptr<WindowFixture> w_;
};

void TestPages::init() {
    w_ = std::make_unique<WindowFixture>();
    // Every test starts from a freshly shown window and fails at once if the window does not come
    // up.
    QVERIFY(w_->showAndWait(true));
}

void TestPages::cleanup() { w_.reset(); }

// The Input page is already shown at start-up, yet it has not reloaded.
void TestPages::startupShowsInputWithoutReload() {
    ChannelPage* p = page(ChannelId::Input);
    QVERIFY(p->isVisible());
    QCOMPARE(p->reloadCount(), 0);
    // The edits show the starting members in the general number format.
    QCOMPARE(Text(p, "band1GainEdit"), QStringLiteral("3"));
    QCOMPARE(Text(p, "band4GainEdit"), QStringLiteral("-2"));
    QCOMPARE(Text(p, "band1FrequencyEdit"), QStringLiteral("63"));
    QCOMPARE(Text(p, "band1QEdit"), QStringLiteral("0.7"));
    QCOMPARE(Control<QLabel>(p, "distanceDisplay")->text(), QStringLiteral("0"));
    // The layout step set the sliders from the cells: 3 dB is position 90.
    QCOMPARE(Control<QSlider>(p, "band1GainSlider")->value(), 90);
    QCOMPARE(Control<QComboBox>(p, "locationList")->currentText(), QStringLiteral("Normal"));
    // The lists of the output pages are filled and stand on item 5.
    for (auto [c, name] : {std::pair{ChannelId::TrebleOutput, "highPassTypeList"},
                           {ChannelId::BassOutput, "highPassTypeList"}, {ChannelId::BassOutput, "lowPassTypeList"}}) {
        auto* list = Control<QComboBox>(page(c), QLatin1String(name));
        QCOMPARE(list->count(), 9);
        QCOMPARE(list->currentIndex(), 5);
        QCOMPARE(list->itemText(8), QStringLiteral("24dB Link-Riley"));
    }
}

// Output pages are neither laid out nor reloaded until first selected. Their band sliders stand
// elsewhere until then.
void TestPages::outputPagesLoadOnFirstSelection() {
    // The band sliders stand in the same place on every page, once laid out.
    const QRect laidOut = Control<QSlider>(page(ChannelId::Input), "band1GainSlider")->geometry();
    ChannelPage* treble = page(ChannelId::TrebleOutput);
    QCOMPARE(treble->reloadCount(), 0);
    QVERIFY(Control<QSlider>(treble, "band1GainSlider")->geometry() != laidOut);
    show(ChannelId::TrebleOutput);
    QCOMPARE(treble->reloadCount(), 1);
    QCOMPARE(Control<QSlider>(treble, "band1GainSlider")->geometry(), laidOut);
    QCOMPARE(Text(treble, "band1FrequencyEdit"), QStringLiteral("1000"));
    QCOMPARE(Text(treble, "band1QEdit"), QStringLiteral("0.70"));
    // Only the selected page reloads; the Bass page stays untouched.
    QCOMPARE(page(ChannelId::BassOutput)->reloadCount(), 0);
    // Selecting a tab also makes that channel the store's active one.
    QCOMPARE(w_->store.activeChannel(), ChannelId::TrebleOutput);
}

// The window's layout in one table: the tab control in the main view, each
// page in the tab control, a sample of each page's controls in the page.
void TestPages::layoutRectangles_data() {
    // Channels are passed as ints 0, 1 and 2 (Input, Treble, Bass). Rectangles are geometry(), in
    // the parent's coordinates.
    QTest::addColumn<int>("channel");
    QTest::addColumn<QString>("name");  // "tabControl", "page" or a page's control
    QTest::addColumn<QRect>("rect");
    const int in = 0, tr = 1, ba = 2;
    QTest::newRow("tab control") << in << "tabControl" << QRect(20, 60, 1235, 567);
    QTest::newRow("input page") << in << "page" << QRect(0, 18, 1235, 546);
    QTest::newRow("treble page") << tr << "page" << QRect(0, 18, 1235, 546);
    QTest::newRow("bass page") << ba << "page" << QRect(0, 18, 1235, 546);
    QTest::newRow("input band 1 gain slider") << in << "band1GainSlider" << QRect(100, 35, 20, 130);
    QTest::newRow("input band 10 gain edit") << in << "band10GainEdit" << QRect(700, 10, 48, 24);
    QTest::newRow("input band 10 Q spin") << in << "band10QSpin" << QRect(748, 195, 15, 24);
    QTest::newRow("input limiter release slider") << in << "limiterReleaseSlider" << QRect(890, 105, 150, 25);
    QTest::newRow("input limiter ratio spin") << in << "limiterRatioSpin" << QRect(1090, 48, 15, 24);
    QTest::newRow("input delay slider") << in << "delaySlider" << QRect(860, 165, 170, 24);
    QTest::newRow("input distance") << in << "distanceDisplay" << QRect(960, 150, 32, 16);
    QTest::newRow("input location") << in << "locationList" << QRect(870, 200, 72, 24);
    QTest::newRow("input reset") << in << "resetButton" << QRect(1000, 200, 64, 24);
    QTest::newRow("treble band 1 freq spin") << tr << "band1FrequencySpin" << QRect(118, 170, 15, 24);
    QTest::newRow("treble high-pass slider") << tr << "highPassSlider" << QRect(850, 160, 180, 24);
    QTest::newRow("treble type list") << tr << "highPassTypeList" << QRect(850, 184, 120, 24);
    QTest::newRow("treble mute") << tr << "muteButton" << QRect(1125, 30, 70, 24);
    QTest::newRow("treble reset") << tr << "resetButton" << QRect(1125, 150, 64, 24);
    QTest::newRow("bass band 2 gain slider") << ba << "band2GainSlider" << QRect(170, 35, 20, 130);
    QTest::newRow("bass low-pass spin") << ba << "lowPassSpin" << QRect(1028, 192, 15, 24);
    QTest::newRow("bass low-pass list") << ba << "lowPassTypeList" << QRect(1090, 192, 110, 24);
    QTest::newRow("bass 180") << ba << "phaseButton" << QRect(1125, 70, 70, 24);
    QTest::newRow("bass reset") << ba << "resetButton" << QRect(1125, 115, 64, 24);
}

void TestPages::layoutRectangles() {
    QFETCH(int, channel);
    QFETCH(QString, name);
    QFETCH(QRect, rect);
    // Showing the channel first makes an output page lay out before its controls are measured.
    ChannelPage* p = show(static_cast<ChannelId>(channel));
    const QWidget* widget = name == QLatin1String("tabControl") ? w_->view()->tabControl()
                            : name == QLatin1String("page")     ? p
                                                                : p->control(name);
    QCOMPARE(widget->geometry(), rect);
}

// One step of each band path on each page: the text, the cell and the index.
void TestPages::bandPaths_data() {
    // A gain index is 240 + 10 * gain, so 3.1 gives 271, -3.0 gives 210 and -24.0 gives 0. A Q of
    // 0.7 is index 10, so one step gives 11 (0.75) or 9 (0.67). 63 Hz is frequency index 96, and
    // one step up gives 65 Hz at 97.
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("band");  // 1-based
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("text");
    QTest::addColumn<float>("value");
    QTest::addColumn<int>("index");
    const int in = 0, tr = 1, ba = 2;
    // Input band 1 starts at 3 dB / 63 Hz (index 96), the others at 0 dB.
    QTest::newRow("input gain spin up") << in << 1 << "gain+" << "3.1" << 3.1f << 271;
    QTest::newRow("input gain slider 150") << in << 1 << "slider150" << "-3.0" << -3.0f << 210;
    QTest::newRow("input band 1 freq spin: tenths") << in << 1 << "freq+" << "65.0" << 65.0f << 97;
    // Input frequencies show tenths, so band 3's 245 Hz shows "245" only because this row's text
    // comes from its own step.
    QTest::newRow("input band 3 freq spin: whole") << in << 3 << "freq-" << "245" << 245.0f << 166;
    QTest::newRow("input Q spin") << in << 4 << "q+" << "0.75" << 0.75f << 11;
    QTest::newRow("treble gain spin down") << tr << 2 << "gain-" << "-0.1" << -0.1f << 239;
    QTest::newRow("treble band 1 freq spin: whole") << tr << 1 << "freq+" << "1020" << 1020.0f << 240;
    QTest::newRow("treble Q spin down") << tr << 10 << "q-" << "0.67" << 0.67f << 9;
    QTest::newRow("bass gain slider 0") << ba << 3 << "slider0" << "12.0" << 12.0f << 360;
    QTest::newRow("bass gain slider 360") << ba << 10 << "slider360" << "-24.0" << -24.0f << 0;
    // The Bass frequency text shows whole numbers, so the cell's 30.7 Hz reads "31".
    QTest::newRow("bass freq spin") << ba << 1 << "freq-" << "31" << 30.7f << 58;
}

void TestPages::bandPaths() {
    QFETCH(int, channel);
    QFETCH(int, band);
    QFETCH(QString, path);
    QFETCH(QString, text);
    QFETCH(float, value);
    QFETCH(int, index);
    const auto c = static_cast<ChannelId>(channel);
    ChannelPage* p = show(c);
    const int k = band - 1;
    // Taken before the step, so the check below proves the step repainted the graph.
    const int invalidations = p->graphInvalidations();
    QString edit;
    int cellNo = 0, gotIndex = 0;
    float member = 0;
    if (path.startsWith(QLatin1String("gain")) || path.startsWith(QLatin1String("slider"))) {
        if (path.startsWith(QLatin1String("slider")))
            Control<QSlider>(p, BandControl(band, "GainSlider"))->setValue(path.mid(6).toInt());
        else
            Step(p, BandControl(band, "GainSpin"), path.endsWith(QLatin1Char('+')) ? 1 : -1);
        edit = BandControl(band, "GainEdit");
        cellNo = BandGainCell(channel, band);
        gotIndex = p->values().gainIndex[k];
        member = p->values().bandGain[k];
    } else if (path.startsWith(QLatin1String("freq"))) {
        Step(p, BandControl(band, "FrequencySpin"), path.endsWith(QLatin1Char('+')) ? 1 : -1);
        edit = BandControl(band, "FrequencyEdit");
        cellNo = BandFrequencyCell(channel, band);
        gotIndex = p->values().frequencyIndex[k];
        member = p->values().bandFrequency[k];
    } else {
        Step(p, BandControl(band, "QSpin"), path.endsWith(QLatin1Char('+')) ? 1 : -1);
        edit = BandControl(band, "QEdit");
        cellNo = BandQCell(channel, band);
        gotIndex = p->values().qIndex[k];
        member = p->values().bandQ[k];
    }
    QCOMPARE(Text(p, edit), text);
    QCOMPARE(member, value);
    QCOMPARE(cell(cellNo), value);
    QCOMPARE(gotIndex, index);
    QCOMPARE(p->values().selectedRow, k);
    // Each band path ends by selecting the band's row and repainting the graph.
    QVERIFY(p->graphInvalidations() > invalidations);
}

void TestPages::gainSliderTopThenSpinDown() {
    ChannelPage* p = page(ChannelId::Input);
    // Position 0 is the slider's top, +12 dB, index 360.
    Control<QSlider>(p, "band3GainSlider")->setValue(0);
    QCOMPARE(Text(p, "band3GainEdit"), QStringLiteral("12.0"));
    QCOMPARE(p->values().gainIndex[2], 360);
    Step(p, "band3GainSpin", -1);
    QCOMPARE(Text(p, "band3GainEdit"), QStringLiteral("11.9"));
    QCOMPARE(cell(BandGainCell(0, 3)), 11.9f);
    // One step down to 11.9 dB moves the slider to position 1, since 120 - 119 = 1.
    QCOMPARE(Control<QSlider>(p, "band3GainSlider")->value(), 1);
}

void TestPages::frequencySpinLimits() {
    ChannelPage* p = show(ChannelId::TrebleOutput);
    const int cellNo = BandFrequencyCell(1, 10);
    // The spin's range reaches 20600 at the top, so a second step stays there.
    Step(p, "band10FrequencySpin", 1);  // 20000 -> 20600, the top of the spin's range
    Step(p, "band10FrequencySpin", 1);
    QCOMPARE(Text(p, "band10FrequencyEdit"), QStringLiteral("20600"));
    QCOMPARE(cell(cellNo), 20600.0f);
    // The next reload clamps it to 20000 and writes it back.
    show(ChannelId::Input);
    show(ChannelId::TrebleOutput);
    QCOMPARE(cell(cellNo), 20000.0f);
    QCOMPARE(Text(p, "band10FrequencyEdit"), QStringLiteral("20000"));
    // Down at index 35 a step keeps 19.7 Hz but still rewrites and selects.
    p->values().frequencyIndex[0] = 35;
    w_->store.editCell(BandFrequencyCell(1, 1), 5.0f);
    p->values().selectedRow = 4;
    Step(p, "band1FrequencySpin", -1);
    QCOMPARE(p->values().frequencyIndex[0], 35);
    QCOMPARE(cell(BandFrequencyCell(1, 1)), 19.7f);
    // Treble frequencies show whole numbers, so 19.7 reads "20".
    QCOMPARE(Text(p, "band1FrequencyEdit"), QStringLiteral("20"));
    QCOMPARE(p->values().selectedRow, 0);
}

// Typed values committed with Enter, with the read prompts they give.
void TestPages::typedValues_data() {
    QTest::addColumn<int>("channel");
    QTest::addColumn<QString>("what");  // gain, freq or q of band 1
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<float>("value");
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<bool>("leave");  // left by a click instead of Enter
    const QString range = QStringLiteral("Enter a number between -24 and 12.");
    // Input and Treble prompt with the gain range when the typed gain is outside it. Bass clamps
    // to 12 without a prompt. A typed frequency of 5 lands on 20.1. Q 200 becomes the table's top,
    // 128, and 0.1 becomes 0.40.
    QTest::newRow("input gain 12") << 0 << "gain" << "12" << "12.0" << 12.0f << "" << false;
    // The prompt runs an event loop that repaints the graph, and the paint
    // takes the band gains back from their indices: the commit still has
    // what was typed.
    QTest::newRow("input gain 50 prompts, then 12") << 0 << "gain" << "50" << "12.0" << 12.0f << range << false;
    QTest::newRow("treble gain -30 prompts") << 1 << "gain" << "-30" << "-24.0" << -24.0f << range << false;
    QTest::newRow("input gain 50 left by a click") << 0 << "gain" << "50" << "12.0" << 12.0f << range << true;
    QTest::newRow("treble gain -30 left by a click") << 1 << "gain" << "-30" << "-24.0" << -24.0f << range << true;
    QTest::newRow("input gain abc keeps the value")
        << 0 << "gain" << "abc" << "3.0" << 3.0f << "Enter a number." << false;
    QTest::newRow("bass gain 50 without prompt") << 2 << "gain" << "50" << "12.0" << 12.0f << "" << false;
    QTest::newRow("gain 11.96 rounds up") << 1 << "gain" << "11.96" << "12.0" << 12.0f << "" << false;
    QTest::newRow("gain 11.94") << 1 << "gain" << "11.94" << "11.9" << 11.9f << "" << false;
    QTest::newRow("blanks around a decimal point") << 2 << "gain" << " 0.7 " << "0.7" << 0.7f << "" << false;
    QTest::newRow("input freq 5: tenths") << 0 << "freq" << "5" << "20.1" << 20.1f << "" << false;
    QTest::newRow("treble freq 5: whole") << 1 << "freq" << "5" << "20" << 20.1f << "" << false;
    QTest::newRow("bass freq 1234: tenths") << 2 << "freq" << "1234" << "1240.0" << 1240.0f << "" << false;
    QTest::newRow("Q 200") << 0 << "q" << "200" << "128.00" << 128.0f << "" << false;
    QTest::newRow("Q 0.1") << 1 << "q" << "0.1" << "0.40" << 0.4f << "" << false;
}

void TestPages::typedValues() {
    QFETCH(int, channel);
    QFETCH(QString, what);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(float, value);
    QFETCH(QString, prompt);
    QFETCH(bool, leave);
    ChannelPage* p = show(static_cast<ChannelId>(channel));
    const QString editName = BandControl(1, what == QLatin1String("gain")   ? "GainEdit"
                                            : what == QLatin1String("freq") ? "FrequencyEdit"
                                                                            : "QEdit");
    const int cellNo = what == QLatin1String("gain") ? BandGainCell(channel, 1)
                       : what == QLatin1String("freq") ? BandFrequencyCell(channel, 1)
                                                       : BandQCell(channel, 1);
    // Clears earlier prompts so only this commit's prompts are compared.
    w_->prompts.messages.clear();
    auto* edit = Control<QLineEdit>(p, editName);
    Type(edit, typed);
    // Moving focus by a mouse reason commits like Enter, which the leave rows check against the
    // same expectations.
    if (leave) Control<QLineEdit>(p, BandControl(6, "QEdit"))->setFocus(Qt::MouseFocusReason);
    else Enter(edit);
    QCOMPARE(w_->prompts.texts(), prompt.isEmpty() ? QStringList{} : QStringList{prompt});
    QCOMPARE(edit->text(), shown);
    QCOMPARE(cell(cellNo), value);
    if (what == QLatin1String("gain")) {
        // 120 - 10 * value gives the slider position: 12 dB is 0 and -24 dB is 360.
        const int position = static_cast<int>(120.0f - 10.0f * value);
        QCOMPARE(Control<QSlider>(p, BandControl(1, "GainSlider"))->value(), position);
    }
}

void TestPages::unreadableTextPromptsAndStops() {
    ChannelPage* p = page(ChannelId::Input);
    // Band 2's gain is not a number: the read stops there, so the typed
    // frequency of band 1 (read later) does not reach its member.
    Control<QLineEdit>(p, "band2GainEdit")->setText(QStringLiteral("abc"));
    Control<QLineEdit>(p, "band1GainEdit")->setText(QStringLiteral("5"));
    Control<QLineEdit>(p, "band1FrequencyEdit")->setText(QStringLiteral("440"));
    // The spin reads every edit first, then makes its own step even though the read stopped.
    Step(p, "band1QSpin", 1);  // band 1 Q spin reads the controls first
    QCOMPARE(w_->prompts.texts(), QStringList{QStringLiteral("Enter a number.")});
    QCOMPARE(w_->prompts.messages.front().caption, QStringLiteral("Velotune"));
    // Focus goes to the edit that could not be read.
    QCOMPARE(QApplication::focusWidget(), p->control("band2GainEdit"));
    QCOMPARE(p->values().bandGain[0], 5.0f);         // read before the stop
    QCOMPARE(p->values().bandFrequency[0], 63.0f);   // after it: unchanged
    QCOMPARE(cell(BandQCell(0, 1)), 0.75f);          // the spin went on
    QCOMPARE(cell(BandGainCell(0, 1)), 3.0f);        // reading changes no cell
}

void TestPages::germanDesktopReadsDecimalPoints() {
    const QLocale saved;
    // Both Qt's default locale and the C library locale are made German where that locale exists.
    // Both are restored before the checks, so a failure cannot leak into later tests.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const bool comma = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    ChannelPage* p = page(ChannelId::Input);
    auto* q = Control<QLineEdit>(p, "band2QEdit");  // band 2 Q
    Type(q, QStringLiteral("0.84"));
    Enter(q);
    std::setlocale(LC_ALL, "C");
    QLocale::setDefault(saved);
    QVERIFY(w_->prompts.messages.empty());
    QCOMPARE(q->text(), QStringLiteral("0.84"));
    QCOMPARE(cell(BandQCell(0, 2)), 0.84f);
    // Without the C locale only QLocale was German, so the test still passes but says so.
    if (!comma) qInfo("de_DE.UTF-8 is not installed: only the window's locale was German");
}

void TestPages::focusOutCommitsLikeEnter() {
    ChannelPage* p = show(ChannelId::TrebleOutput);
    auto* q = Control<QLineEdit>(p, "band3QEdit");  // band 3 Q
    Type(q, QStringLiteral("2.07"));
    Control<QLineEdit>(p, "band2GainEdit")->setFocus(Qt::TabFocusReason);
    // 2.07 is read on focus-out and lands on the Q entry 2.10, shown with two decimals.
    QCOMPARE(q->text(), QStringLiteral("2.10"));
    QCOMPARE(cell(BandQCell(1, 3)), 2.1f);
    QCOMPARE(p->values().selectedRow, 2);
    // Leaving an edit without typing commits nothing.
    w_->store.editCell(BandGainCell(1, 2), 5.0f);
    Control<QLineEdit>(p, "band3GainEdit")->setFocus(Qt::TabFocusReason);
    QCOMPARE(cell(BandGainCell(1, 2)), 5.0f);
}

// Texts wider than the edit's first characters: each edit shows them from the
// start, and the whole text fits.
void TestPages::longTextsShowFromTheStart_data() {
    QTest::addColumn<int>("channel");
    // The steps form a small language: "type ID TEXT" types into an edit and presses Enter, "spin
    // ID" steps a spin up once, "slider ID POSITION" sets a slider, and "drag MARKER" drags a band
    // marker. Steps are separated by ';'.
    QTest::addColumn<QString>("steps");  // "type ID TEXT", "spin ID", "slider ID POSITION", "drag MARKER", ';'
    QTest::addColumn<QString>("editName");
    QTest::addColumn<QString>("text");
    QTest::newRow("input frequency typed 12000") << 0 << "type band1FrequencyEdit 12000" << "band1FrequencyEdit" << "12000.0";
    QTest::newRow("input frequency typed 15000") << 0 << "type band2FrequencyEdit 15000" << "band2FrequencyEdit" << "15100.0";
    QTest::newRow("treble crossover slider at the top") << 1 << "slider highPassSlider 20600" << "highPassEdit" << "20000.0";
    QTest::newRow("treble crossover spin to the top") << 1 << "type highPassEdit 20000;spin highPassSpin" << "highPassEdit" << "20600.0";
    QTest::newRow("input attack spun to 5000") << 0 << "type limiterAttackEdit 4999;spin limiterAttackSpin" << "limiterAttackEdit" << "5000.0";
    QTest::newRow("input band 9 marker into 12 kHz") << 0 << "drag 8" << "band9FrequencyEdit" << "12200.0";
}

void TestPages::longTextsShowFromTheStart() {
    QFETCH(int, channel);
    QFETCH(QString, steps);
    QFETCH(QString, editName);
    QFETCH(QString, text);
    ChannelPage* p = show(static_cast<ChannelId>(channel));
    for (const QString& step : steps.split(QLatin1Char(';'))) {
        // A step's first word chooses its kind; the remaining words are its arguments.
        const QStringList w = step.split(QLatin1Char(' '));
        if (w[0] == QLatin1String("type")) {
            auto* edit = Control<QLineEdit>(p, w[1]);
            Type(edit, w[2]);
            Enter(edit);
        } else if (w[0] == QLatin1String("spin")) {
            Step(p, w[1], 1);
        } else if (w[0] == QLatin1String("slider")) {
            Control<QSlider>(p, w[1])->setValue(w[2].toInt());
        } else {
            // Right along the 0 dB row until the marker would stand at 12.2 kHz.
            ResponseGraph* g = p->graph();
            const QPointF from = MarkerPoint(g, w[1].toInt());
            QPointF to = from;
            while (PointToBand(static_cast<int>(to.x()), YOfDb(0.0)).frequency < 12200.0f) to.rx() += 1;
            to.setY(YOfDb(0.0));
            Drag(g, from, {to});
        }
    }
    auto* edit = Control<QLineEdit>(p, editName);
    QCOMPARE(edit->text(), text);
    // Cursor position 0 means the edit shows the text from its first character.
    QCOMPARE(edit->cursorPosition(), 0);  // scrolled to its first character
    // The text must also fit entirely in the edit's text room.
    QVERIFY2(edit->fontMetrics().horizontalAdvance(text) <= TextRoom(edit),
             qPrintable(QStringLiteral("%1 px for %2 px of text").arg(TextRoom(edit))
                            .arg(edit->fontMetrics().horizontalAdvance(text))));
}

// Every caption, list item and edit text fits its rectangle, and no caption
// runs into a neighbouring control or across a group box's frame.
void TestPages::everyTextFitsItsPlace() {
    // Misfits are gathered and reported together, so one run lists every problem.
    QStringList misfits;
    for (int c = 0; c < kChannelCount; ++c) {
        ChannelPage* p = show(static_cast<ChannelId>(c));
        const QString page = QString::fromLatin1(p->layout().name.data());
        // Only the page's direct children are checked; hidden ones are skipped below.
        const QList<QWidget*> controls = p->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        for (QWidget* w : controls) {
            if (!w->isVisible()) continue;
            const QFontMetrics metrics = w->fontMetrics();
            if (auto* edit = qobject_cast<QLineEdit*>(w)) {
                const QString widest = WidestText(edit);
                if (metrics.horizontalAdvance(widest) > TextRoom(edit))
                    misfits << page + QStringLiteral(": %1 in %2").arg(widest, edit->objectName());
            } else if (auto* list = qobject_cast<QComboBox*>(w)) {
                for (int i = 0; i < list->count(); ++i)
                    if (metrics.horizontalAdvance(list->itemText(i)) > TextRoom(list))
                        misfits << page + QStringLiteral(": %1 in %2").arg(list->itemText(i), list->objectName());
            } else if (auto* label = qobject_cast<QLabel*>(w); label && !label->text().isEmpty()) {
                const QRect text = TextRect(label);
                // A caption first has to fit its own rectangle.
                bool fits = label->geometry().contains(text);
                for (QWidget* other : controls) {
                    // The graph and hidden controls are not counted as neighbours.
                    if (other == w || other == p->graph() || !other->isVisible()) continue;
                    if (auto* group = qobject_cast<QGroupBox*>(other)) {
                        // No caption runs across the top line of a frame.
                        const int line = FrameTop(group);
                        // A caption fails when its text rectangle spans the row of the frame's top
                        // line inside the group.
                        if (group->geometry().intersects(text) && text.top() <= line && text.bottom() >= line)
                            fits = false;
                    } else if (auto* caption = qobject_cast<QLabel*>(other)) {
                        // Captions' rectangles may overlap; their texts may not.
                        if (TextRect(caption).intersects(text)) fits = false;
                    } else if (other->geometry().intersects(text)) {
                        fits = false;
                    }
                }
                if (!fits) misfits << page + QStringLiteral(": caption ") + label->text();
            }
        }
    }
    QVERIFY2(misfits.isEmpty(), qPrintable(misfits.join(QStringLiteral("; "))));
}

// A press on a slider's thumb that does not move it runs the slider's
// handler all the same: the row is selected and a cell off the slider's grid
// takes the slider's value.
void TestPages::pressOnASliderThumbRunsItsHandler_data() {
    QTest::addColumn<int>("channel");
    QTest::addColumn<QString>("sliderName");
    QTest::addColumn<int>("cellNo");
    QTest::addColumn<float>("offGrid");
    QTest::addColumn<float>("snapped");
    // row -1 means the slider selects nothing, so the row preset to 9 must stay 9.
    QTest::addColumn<int>("row");  // selected afterwards; -1: the slider selects none
    QTest::newRow("input band 4 gain") << 0 << "band4GainSlider" << BandGainCell(0, 4) << -2.05f << -2.0f << 3;
    QTest::newRow("treble limiter attack") << 1 << "limiterAttackSlider" << int{cell::kTrebleLimiterAttack} << 100.5f << 100.0f << -1;
    QTest::newRow("bass low-pass") << 2 << "lowPassSlider" << int{cell::kBassLowPassFrequency} << 3001.5f << 3000.0f << 11;
}

void TestPages::pressOnASliderThumbRunsItsHandler() {
    QFETCH(int, channel);
    QFETCH(QString, sliderName);
    QFETCH(int, cellNo);
    QFETCH(float, offGrid);
    QFETCH(float, snapped);
    QFETCH(int, row);
    // The off-grid value is written first. The page is then switched away and back so its reload
    // picks the value up before the press.
    w_->store.editCell(cellNo, offGrid);
    show(static_cast<ChannelId>((channel + 1) % kChannelCount));
    ChannelPage* p = show(static_cast<ChannelId>(channel));
    p->values().selectedRow = 9;
    auto* slider = Control<QSlider>(p, sliderName);
    const int position = slider->value();
    // A press and release on the thumb's centre does not move it. The handler must still run and
    // snap the cell to the slider's value.
    QTest::mousePress(slider, Qt::LeftButton, {}, ThumbCenter(slider));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, ThumbCenter(slider));
    QCOMPARE(slider->value(), position);
    QCOMPARE(cell(cellNo), snapped);
    QCOMPARE(p->values().selectedRow, row < 0 ? 9 : row);
}

// The three level sliders above the pages too: a level off their half-dB
// grid (as an import's Preamp leaves it) takes the slider's value on a press.
void TestPages::pressOnALevelSliderThumbRunsItsHandler() {
    for (const int levelCell : {int{cell::kInputLevel}, int{cell::kTrebleLevel}, int{cell::kBassLevel}}) {
        // The fixture's level slider is looked up with the level cell cast to a ChannelId.
        QSlider* slider = w_->view()->levelSlider(static_cast<ChannelId>(levelCell));
        // -5.25 lies between the half-dB steps the level slider's positions give.
        w_->store.editCell(levelCell, -5.25f);
        const int position = slider->value();
        QTest::mousePress(slider, Qt::LeftButton, {}, ThumbCenter(slider));
        QTest::mouseRelease(slider, Qt::LeftButton, {}, ThumbCenter(slider));
        QCOMPARE(slider->value(), position);
        // After the press the cell must equal the level of the unchanged position.
        QCOMPARE(cell(levelCell), LevelOfPosition(position));
    }
}

void TestPages::enterAndEscapeAreSwallowed() {
    ChannelPage* p = page(ChannelId::Input);
    QSignalSpy resets(p, &ChannelPage::channelResetRequested);
    auto* reset = Control<QPushButton>(p, "resetButton");
    reset->setFocus();
    // Enter on the Reset button and Escape must neither reset, prompt nor hide the page. Enter on
    // a slider must leave it at 90.
    Enter(reset);
    QTest::keyClick(reset, Qt::Key_Escape);
    auto* slider = Control<QSlider>(p, "band1GainSlider");
    slider->setFocus();
    Enter(slider);
    QCOMPARE(resets.count(), 0);
    QCOMPARE(slider->value(), 90);
    QVERIFY(w_->prompts.messages.empty());
    QVERIFY(p->isVisible());
}

void TestPages::limiterPaths_data() {
    // Paths: "spin+" and "spin-" step the row's spin, "typeX" types X and presses Enter,
    // "typeXspin+" types and then steps, and "sliderN" sets the slider. Rows index the page's
    // limiter table. The slider position equals the value cut to a whole number, e.g. 12.3 gives
    // 12.
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("text");
    QTest::addColumn<float>("value");
    QTest::addColumn<int>("position");
    QTest::newRow("input threshold spin: tenths") << 0 << 0 << "spin-" << "-1.0" << -1.0f << -1;
    QTest::newRow("input ratio spin: tenths") << 0 << 1 << "spin-" << "99.0" << 99.0f << 99;
    QTest::newRow("treble threshold spin: tenths") << 1 << 0 << "spin+" << "-5.0" << -5.0f << -5;
    QTest::newRow("treble attack spin: whole") << 1 << 2 << "spin+" << "101" << 101.0f << 101;
    // Bass release typed as 5000 is already the top, so the following up step leaves 5000.
    QTest::newRow("bass release at top stays") << 2 << 3 << "type5000spin+" << "5000" << 5000.0f << 5000;
    QTest::newRow("slider") << 2 << 0 << "slider-33" << "-33" << -33.0f << -33;
    // A typed ratio of 0.5 is clamped up to 1.
    QTest::newRow("typed 0.5 ratio clamps") << 1 << 1 << "type0.5" << "1" << 1.0f << 1;
    QTest::newRow("typed 12.34 attack") << 0 << 2 << "type12.34" << "12" << 12.3f << 12;
}

void TestPages::limiterPaths() {
    QFETCH(int, channel);
    QFETCH(int, row);
    QFETCH(QString, path);
    QFETCH(QString, text);
    QFETCH(float, value);
    QFETCH(int, position);
    ChannelPage* p = show(static_cast<ChannelId>(channel));
    const LimiterRowTable& r = p->table().limiter[row];
    const int limiterCell = p->layout().limiterCells[row];
    auto* edit = Control<QLineEdit>(p, LimiterControl(r, "Edit"));
    const int invalidations = p->graphInvalidations();
    if (path.startsWith(QLatin1String("slider"))) {
        Control<QSlider>(p, LimiterControl(r, "Slider"))->setValue(path.mid(6).toInt());
    } else {
        if (path.startsWith(QLatin1String("type"))) {
            // section takes the text before "spin", so "5000spin+" types "5000" and "0.5" types
            // "0.5".
            Type(edit, path.mid(4).section(QLatin1String("spin"), 0, 0));
            Enter(edit);
        }
        if (path.contains(QLatin1String("spin"))) Step(p, LimiterControl(r, "Spin"), path.endsWith(QLatin1Char('+')) ? 1 : -1);
    }
    QCOMPARE(edit->text(), text);
    QCOMPARE(p->limiterValue(row), value);
    QCOMPARE(cell(limiterCell), value);
    QCOMPARE(Control<QSlider>(p, LimiterControl(r, "Slider"))->value(), position);
    // The limiter is not drawn on the graph, so no limiter path repaints it.
    QCOMPARE(p->graphInvalidations(), invalidations);  // the graph does not show the limiter
}

void TestPages::reloadClampsAndWritesBack() {
    ParameterStore& s = w_->store;
    // Out-of-range values are written behind the Bass page. Its first selection reloads them,
    // clamps each one and writes the clamped value back into the cell.
    s.editCell(BandGainCell(2, 4), 30.0f);
    s.editCell(BandFrequencyCell(2, 5), 5.0f);
    s.editCell(BandQCell(2, 6), 500.0f);
    s.editCell(cell::kBassLimiterAttack, 9000.0f);
    s.editCell(cell::kBassLowPassFrequency, 20600.0f);
    ChannelPage* p = show(ChannelId::BassOutput);
    QCOMPARE(cell(BandGainCell(2, 4)), 12.0f);
    QCOMPARE(Text(p, "band4GainEdit"), QStringLiteral("12.0"));
    QCOMPARE(Control<QSlider>(p, "band4GainSlider")->value(), 0);
    QCOMPARE(cell(BandFrequencyCell(2, 5)), 20.0f);
    QCOMPARE(Text(p, "band5FrequencyEdit"), QStringLiteral("20"));
    // The cell is written back as 20 while the index points at the nearest entry, 20.1.
    QCOMPARE(p->values().frequencyIndex[4], 36);  // nearest entry to 20 Hz is 20.1
    QCOMPARE(cell(BandQCell(2, 6)), 128.0f);
    QCOMPARE(cell(cell::kBassLimiterAttack), 5000.0f);
    QCOMPARE(Text(p, "limiterAttackEdit"), QStringLiteral("5000"));
    QCOMPARE(cell(cell::kBassLowPassFrequency), 20000.0f);
    QCOMPARE(Text(p, "lowPassEdit"), QStringLiteral("20000"));
    // The Input page shows its threshold with one decimal when reloaded.
    s.editCell(cell::kInputLimiterThreshold, -7.25f);
    ChannelPage* input = show(ChannelId::Input);
    // -7.25 lies exactly halfway between -7.2 and -7.3. As in the printf rule, the tie goes to the
    // even digit, giving "-7.2".
    QCOMPARE(Text(input, "limiterThresholdEdit"), QStringLiteral("-7.2"));
    QCOMPARE(Text(input, "limiterRatioEdit"), QStringLiteral("100"));
}

void TestPages::resetRestoresBandsAndAsksTheProcessor() {
    ChannelPage* p = show(ChannelId::TrebleOutput);
    QSignalSpy resets(p, &ChannelPage::channelResetRequested);
    Control<QSlider>(p, "band3GainSlider")->setValue(20);
    Step(p, "band3FrequencySpin", 1);
    Step(p, "band3QSpin", 1);
    // The mode index at the moment of the click is what the request carries.
    w_->store.setModeIndex(4);
    Control<QPushButton>(p, "resetButton")->click();
    QCOMPARE(resets.count(), 1);
    // The request names the page's channel and the current mode index.
    QCOMPARE(resets.front().at(0).value<ChannelId>(), ChannelId::TrebleOutput);
    QCOMPARE(resets.front().at(1).value<quint8>(), quint8{4});
    // The Treble page's prompt ends with '!'; the Input page's, checked below, does not.
    QCOMPARE(w_->prompts.texts(), QStringList{QStringLiteral("Reset Finish!")});
    for (int band = 1; band <= kBandCount; ++band) {
        const float f = FrequencyTable[static_cast<std::size_t>(p->layout().resetFrequencyIndex[band - 1])];
        // Reset writes both the working and the sent record: gain 0, the layout's reset frequency
        // for each band, and Q 0.7.
        for (const ModeRecord* r : {&w_->store.working, &w_->store.sent}) {
            QCOMPARE(r->cell(BandGainCell(1, band)), 0.0f);
            QCOMPARE(r->cell(BandFrequencyCell(1, band)), f);
            QCOMPARE(r->cell(BandQCell(1, band)), 0.7f);
        }
        // Slider position 120 is 0 dB, as 120 - 10 * 0 gives.
        QCOMPARE(Control<QSlider>(p, BandControl(band, "GainSlider"))->value(), 120);
    }
    // Every edit shows the general number format afterwards.
    QCOMPARE(Text(p, "band3GainEdit"), QStringLiteral("0"));
    QCOMPARE(Text(p, "band3FrequencyEdit"), QStringLiteral("4000"));
    QCOMPARE(Text(p, "band3QEdit"), QStringLiteral("0.7"));
    QCOMPARE(Text(p, "limiterThresholdEdit"), QStringLiteral("-6"));
    // Index 240 is 0 dB and index 10 is Q 0.7.
    QCOMPARE(p->values().gainIndex[2], 240);
    QCOMPARE(p->values().qIndex[2], 10);

    ChannelPage* input = show(ChannelId::Input);
    Control<QPushButton>(input, "resetButton")->click();
    QCOMPARE(w_->prompts.texts().last(), QStringLiteral("Reset Finish"));
}

void TestPages::resetAfterTabChangeGoesToItsOwnChannel() {
    // The Reset job may run after the user has moved on to another tab: the
    // frame must still name the page's channel and the mode of the moment.
    ChannelPage* bass = show(ChannelId::BassOutput);
    QSignalSpy resets(bass, &ChannelPage::channelResetRequested);
    // The lambda moves to tab 0 and mode 8 as soon as the request is emitted. The spy, connected
    // earlier, must still have recorded Bass and mode 2.
    connect(bass, &ChannelPage::channelResetRequested, this, [this] {
        w_->view()->tabBar()->setCurrentIndex(0);
        w_->store.setModeIndex(8);
    });
    w_->store.setModeIndex(2);
    Control<QPushButton>(bass, "resetButton")->click();
    QCOMPARE(resets.front().at(0).value<ChannelId>(), ChannelId::BassOutput);
    QCOMPARE(resets.front().at(1).value<quint8>(), quint8{2});
}

void TestPages::bassBand2StaysDisabled() {
    w_->store.editCell(BandGainCell(2, 2), -3.0f);
    ChannelPage* p = show(ChannelId::BassOutput);
    QCOMPARE(Text(p, BandControl(2, "GainEdit")), QStringLiteral("-3.0"));
    // Reset still rewrites band 2's gain, even though its controls stay disabled.
    Control<QPushButton>(p, "resetButton")->click();
    QCOMPARE(Text(p, BandControl(2, "GainEdit")), QStringLiteral("0"));
    for (const char* what : {"GainSlider", "GainEdit", "GainSpin", "FrequencyEdit", "FrequencySpin", "QEdit", "QSpin"})
        QVERIFY2(!p->control(BandControl(2, what))->isEnabled(), what);
    // Neither the graph's drag nor its wheel changes band 2.
    p->dragBandTo(1, BandPoint{200, 1000.0f, 6.0f});
    p->stepBandQ(1, true);
    QCOMPARE(cell(BandGainCell(2, 2)), 0.0f);
    QCOMPARE(cell(BandQCell(2, 2)), 0.7f);
}

void TestPages::delayAndDistance() {
    auto* p = static_cast<InputPage*>(page(ChannelId::Input));
    auto* slider = Control<QSlider>(p, "delaySlider");
    auto* edit = Control<QLineEdit>(p, "delayEdit");
    auto* distance = Control<QLabel>(p, "distanceDisplay");
    const int invalidations = p->graphInvalidations();
    // Delay position 37 shows 3.7, a tenth per position. Moving the delay updates the distance
    // text but does not repaint the graph.
    slider->setValue(37);
    QCOMPARE(edit->text(), QStringLiteral("3.7"));
    QCOMPARE(distance->text(), QStringLiteral("1.3"));
    QCOMPARE(cell(cell::kInputDelay), 3.7f);
    QCOMPARE(p->graphInvalidations(), invalidations);

    Type(edit, QStringLiteral("25"));
    Enter(edit);
    // A typed 25 is clamped to the top, 10.0, which is slider position 100.
    QCOMPARE(edit->text(), QStringLiteral("10.0"));
    QCOMPARE(slider->value(), 100);
    QCOMPARE(distance->text(), QStringLiteral("3.4"));
    Step(p, "delaySpin", 1);
    // A step up at the top stays at 10.0.
    QCOMPARE(cell(cell::kInputDelay), 10.0f);

    slider->setValue(0);
    for (int i = 0; i < 10; ++i) Step(p, "delaySpin", 1);
    // Ten single steps from 0 land on exactly "1.0" and position 10.
    QCOMPARE(edit->text(), QStringLiteral("1.0"));
    QCOMPARE(slider->value(), 10);
    slider->setValue(0);
    Step(p, "delaySpin", -1);
    // A step down at 0 stays at 0.
    QCOMPARE(cell(cell::kInputDelay), 0.0f);
}

void TestPages::location() {
    // The location is written behind the Input page. Switching tabs away and back makes the page
    // reload and show it.
    w_->store.editCell(cell::kInputLocation, 1.0f);
    show(ChannelId::TrebleOutput);
    ChannelPage* p = show(ChannelId::Input);
    auto* list = Control<QComboBox>(p, "locationList");
    QCOMPARE(list->currentText(), QStringLiteral("Monitor"));
    // Key Up on a closed combo box moves to the previous item.
    QTest::keyClick(list, Qt::Key_Up);  // chooses "Normal"
    QCOMPARE(cell(cell::kInputLocation), 0.0f);
    w_->store.editCell(cell::kInputLocation, 5.0f);
    show(ChannelId::TrebleOutput);
    show(ChannelId::Input);
    // A stored value with no list item leaves the list without a selection and the cell unchanged.
    QCOMPARE(list->currentIndex(), -1);
    QCOMPARE(cell(cell::kInputLocation), 5.0f);  // not clamped
}

void TestPages::crossoverSlider_data() {
    // Slider positions are in Hz. The treble high-pass cell is 97, the Bass low-pass 110 and the
    // Bass high-pass 108. The rows are 10 for high-pass and 11 for low-pass. 2345 lands on the
    // nearest table entry, 2330. The top position 20600 shows 20000.0.
    QTest::addColumn<int>("channel");
    QTest::addColumn<QString>("sliderName");
    QTest::addColumn<QString>("editName");
    QTest::addColumn<int>("cellNo");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("text");
    QTest::addColumn<float>("value");
    QTest::newRow("treble top: tenths") << 1 << "highPassSlider" << "highPassEdit" << 97 << 10 << 20600 << "20000.0" << 20000.0f;
    QTest::newRow("treble bottom") << 1 << "highPassSlider" << "highPassEdit" << 97 << 10 << 20 << "20.1" << 20.1f;
    QTest::newRow("bass low-pass 3000: whole") << 2 << "lowPassSlider" << "lowPassEdit" << 110 << 11 << 3000 << "3000" << 3000.0f;
    QTest::newRow("bass high-pass 2345") << 2 << "highPassSlider" << "highPassEdit" << 108 << 10 << 2345 << "2330" << 2330.0f;
}

void TestPages::crossoverSlider() {
    QFETCH(int, channel);
    QFETCH(QString, sliderName);
    QFETCH(QString, editName);
    QFETCH(int, cellNo);
    QFETCH(int, row);
    QFETCH(int, position);
    QFETCH(QString, text);
    QFETCH(float, value);
    ChannelPage* p = show(static_cast<ChannelId>(channel));
    auto* slider = Control<QSlider>(p, sliderName);
    // QSlider only signals when its value changes, so the slider first stands on a neighbour. For
    // 20 that neighbour is 21.
    slider->setValue(position == 20 ? 21 : position - 1);  // moved to it from a neighbour
    // Row 0 is set so the handler's own selection shows.
    p->values().selectedRow = 0;
    slider->setValue(position);
    QCOMPARE(Text(p, editName), text);
    QCOMPARE(cell(cellNo), value);
    // crossovers[0] is the high-pass row 10 and crossovers[1] the low-pass row 11.
    QCOMPARE(p->values().crossovers[static_cast<std::size_t>(row - 10)].frequency, value);
    QCOMPARE(p->values().selectedRow, row);
}

void TestPages::crossoverTypedAndStepped() {
    ChannelPage* p = show(ChannelId::TrebleOutput);
    auto* edit = Control<QLineEdit>(p, "highPassEdit");
    auto* slider = Control<QSlider>(p, "highPassSlider");
    Type(edit, QStringLiteral("15000"));
    Enter(edit);
    // 15000 is typed and lands on the nearest entry, 15100. The text, the cell and the slider all
    // follow.
    QCOMPARE(edit->text(), QStringLiteral("15100"));
    QCOMPARE(cell(97), 15100.0f);
    QCOMPARE(slider->value(), 15100);
    Type(edit, QStringLiteral("30000"));
    Enter(edit);
    // A typed 30000 is clamped to the spin's top, 20600, not to the slider's 20000.
    QCOMPARE(cell(97), 20600.0f);
    Type(edit, QStringLiteral("2000"));
    Enter(edit);
    Step(p, "highPassSpin", 1);
    // After the typed 2000, one step up gives 2040, shown with a decimal.
    QCOMPARE(edit->text(), QStringLiteral("2040.0"));
    QCOMPARE(slider->value(), 2040);
    // The spin reaches 19.7 Hz at the bottom.
    p->values().crossovers[0].frequencyIndex = 36;
    Step(p, "highPassSpin", -1);
    Step(p, "highPassSpin", -1);
    QCOMPARE(edit->text(), QStringLiteral("19.7"));
    QCOMPARE(cell(97), 19.7f);
}

void TestPages::crossoverTypes() {
    ParameterStore& s = w_->store;
    // Code 7 is list position 6 ("24dB Bessel"). Code 1 has no position and shows as item 0,
    // "Bypass".
    s.editCell(cell::kBassHighPassType, 7.0f);
    s.editCell(cell::kBassLowPassType, 1.0f);
    auto* p = static_cast<OutputPage*>(show(ChannelId::BassOutput));
    auto* hp = Control<QComboBox>(p, "highPassTypeList");
    auto* lp = Control<QComboBox>(p, "lowPassTypeList");
    QCOMPARE(hp->currentText(), QStringLiteral("24dB Bessel"));
    QCOMPARE(p->values().crossovers[0].type, (CrossoverType{CrossoverFamily::Bessel, 3}));
    QCOMPARE(lp->currentText(), QStringLiteral("Bypass"));
    QCOMPARE(cell(cell::kBassLowPassType), 1.0f);  // kept until the list is changed
    QCOMPARE(p->values().crossovers[1].type.slot, 0);

    lp->setCurrentIndex(0);
    // setCurrentIndex does not emit activated, so the signal is emitted by hand as a user's choice
    // would. Position 1 is stored as code 2.
    emit lp->activated(1);  // "12dB Bessel"
    QCOMPARE(cell(cell::kBassLowPassType), 2.0f);
    QCOMPARE(p->values().crossovers[1].type, (CrossoverType{CrossoverFamily::Bessel, 1}));
    // Choosing a low-pass type selects its row, 11.
    QCOMPARE(p->values().selectedRow, 11);
    emit lp->activated(0);
    QCOMPARE(cell(cell::kBassLowPassType), 0.0f);
    // Changing the low-pass type leaves the high-pass code alone.
    QCOMPARE(cell(cell::kBassHighPassType), 7.0f);

    // A code outside 0..9 selects nothing and draws no filter.
    s.editCell(cell::kBassHighPassType, 42.0f);
    show(ChannelId::Input);
    show(ChannelId::BassOutput);
    QCOMPARE(hp->currentIndex(), -1);
    QCOMPARE(p->values().crossovers[0].type.slot, 0);
}

void TestPages::muteAndPhase() {
    auto* treble = static_cast<OutputPage*>(show(ChannelId::TrebleOutput));
    ColourButton* mute = treble->muteButton();
    ColourButton* phase = treble->phaseButton();
    // The phase button is already owner-drawn after the reload, before any click.
    QVERIFY(phase->ownerDrawn());  // the reload prepared it
    QCOMPARE(phase->text(), QStringLiteral("180"));
    QTest::mouseClick(mute, Qt::LeftButton);
    QVERIFY(mute->ownerDrawn());
    // Muted draws red; unmuted draws light grey.
    QCOMPARE(mute->normalColor(), QColor(255, 0, 0));
    QCOMPARE(cell(cell::kTrebleMute), 1.0f);
    QTest::mouseClick(mute, Qt::LeftButton);
    QCOMPARE(mute->normalColor(), QColor(225, 225, 225));
    QCOMPARE(cell(cell::kTrebleMute), 0.0f);
    QTest::mouseClick(phase, Qt::LeftButton);
    QCOMPARE(phase->text(), QStringLiteral("0"));
    // A set phase shows "0" in its own colour.
    QCOMPARE(phase->normalColor(), QColor(192, 255, 62));
    QCOMPARE(cell(cell::kTreblePhase), 1.0f);

    // The Bass page's buttons are its own.
    auto* bass = static_cast<OutputPage*>(show(ChannelId::BassOutput));
    // A click on the Bass mute changes only the Bass cell.
    QTest::mouseClick(bass->muteButton(), Qt::LeftButton);
    QCOMPARE(cell(cell::kBassMute), 1.0f);
    QCOMPARE(cell(cell::kTrebleMute), 0.0f);

    // A stored phase of 3 shows "0" and is written back as 1.0.
    w_->store.editCell(cell::kTreblePhase, 3.0f);
    show(ChannelId::TrebleOutput);
    QCOMPARE(cell(cell::kTreblePhase), 1.0f);
    QCOMPARE(phase->text(), QStringLiteral("0"));
}

void TestPages::muteFollowsItsCellOnReload() {
    auto* p = static_cast<OutputPage*>(show(ChannelId::BassOutput));
    const struct {
        float stored;
        int muted;
    } cases[] = {{1.0f, 1}, {3.0f, 1}, {2.0f, 0}, {0.0f, 0}, {1.0f, 1}};
    for (const auto& c : cases) {
        // As after a Recall or an Upload: the cell changes, the page reloads.
        w_->store.editCell(cell::kBassMute, c.stored);
        // Posts the page the event given here and delivers it at once, so the checks see the
        // reloaded state.
        QCoreApplication::postEvent(p, new QEvent(static_cast<QEvent::Type>(QEvent::User + 102)));
        QCoreApplication::sendPostedEvents();
        QCOMPARE(p->muteState(), c.muted);
        QCOMPARE(p->muteButton()->normalColor(), c.muted ? QColor(255, 0, 0) : QColor(225, 225, 225));
        QCOMPARE(cell(cell::kBassMute), c.stored);  // shown, not rewritten
    }
    // A click from the shown state writes 0 or 1.
    QTest::mouseClick(p->muteButton(), Qt::LeftButton);
    QCOMPARE(cell(cell::kBassMute), 0.0f);
    // Recall of a mode whose mute byte came from the processor as 3.
    w_->store.bank[2].setCell(cell::kBassMute, 3.0f);
    w_->trigger(command::Recall(2));  // Control > Recall > Mode3(Live)
    QVERIFY(w_->settle());
    // QTRY_COMPARE polls until the reload triggered by the Recall has reached the page.
    QTRY_COMPARE(p->muteState(), 1);
}

void TestPages::ownerDrawnButtonColours() {
    const struct {
        QColor fill;
        QColor frame;
    } cases[] = {{QColor(225, 225, 225), QColor(30, 30, 30)}, {QColor(255, 0, 0), QColor(0, 255, 255)}};
    for (const auto& c : cases) {
        // A 600-character text on a 70 by 24 button checks that a long text does not change the
        // painted corners.
        ColourButton button(QString(600, QLatin1Char('x')));
        button.resize(70, 24);
        button.setOwnerDrawn(true);
        button.setNormalColor(c.fill);
        button.setPressedColor(c.fill);
        QImage up = button.grab().toImage();
        QCOMPARE(up.pixelColor(0, 0), c.fill);
        button.setDown(true);
        QImage down = button.grab().toImage();
        // When pressed, a one-pixel frame surrounds the fill. In both cases each of its components
        // is 255 minus the fill's: grey 225 gives 30, and red (255, 0, 0) gives (0, 255, 255).
        QCOMPARE(down.pixelColor(0, 0), c.frame);
        QCOMPARE(down.pixelColor(69, 23), c.frame);
        QCOMPARE(down.pixelColor(1, 1), c.fill);
    }
}

void TestPages::pagesDisabledWhileConnecting() {
    // While Connect runs, edits would be marked sent without being sent:
    // the pages wait, as the level sliders do.
    w_->trigger(Command::Connect);  // Device > Connect, with no ports: ends quickly
    // The page is checked while Connect is still running; settle waits for it to end before the
    // page must be enabled again.
    QVERIFY(!page(ChannelId::Input)->isEnabled());
    QVERIFY(w_->settle());
    QVERIFY(page(ChannelId::Input)->isEnabled());
}

// Band drags on the real pages: cells, controls and the page's text formats.
void TestPages::graphDrags_data() {
    // Targets are graph coordinates beyond its edges. Far left clamps to 19.7 Hz and far right to
    // 20000 Hz. Above the graph gives 12.0 dB (position 0), below it -24.0 dB (position 360). y =
    // 350 lies on the 0 dB row, as those rows expect. Treble shows 19.7 as "20", while Input and
    // Treble band 1 show tenths.
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("band");  // 1-based
    QTest::addColumn<QPointF>("to");
    QTest::addColumn<QString>("frequencyText");
    QTest::addColumn<float>("frequency");
    QTest::addColumn<QString>("gainText");
    QTest::addColumn<int>("position");
    QTest::newRow("input band 3 far left on 0 dB: tenths") << 0 << 3 << QPointF(-80, 350) << "19.7" << 19.7f
                                                           << "0.0" << 120;
    QTest::newRow("treble band 3 far left: whole") << 1 << 3 << QPointF(-80, 350) << "20" << 19.7f << "0.0" << 120;
    QTest::newRow("treble band 1 far left: tenths") << 1 << 1 << QPointF(-80, 350) << "19.7" << 19.7f << "0.0"
                                                    << 120;
    QTest::newRow("bass band 4 far right and up") << 2 << 4 << QPointF(1500, -40) << "20000" << 20000.0f << "12.0"
                                                  << 0;
    QTest::newRow("input band 10 below the graph") << 0 << 10 << QPointF(1500, 700) << "20000.0" << 20000.0f
                                                   << "-24.0" << 360;
}

void TestPages::graphDrags() {
    QFETCH(int, channel);
    QFETCH(int, band);
    QFETCH(QPointF, to);
    QFETCH(QString, frequencyText);
    QFETCH(float, frequency);
    QFETCH(QString, gainText);
    QFETCH(int, position);
    ChannelPage* p = show(static_cast<ChannelId>(channel));
    // Drags band - 1's marker through (400, 300) to the target.
    DragMarker(p, band - 1, {QPointF(400, 300), to});
    QCOMPARE(Text(p, BandControl(band, "FrequencyEdit")), frequencyText);
    QCOMPARE(cell(BandFrequencyCell(channel, band)), frequency);
    QCOMPARE(Text(p, BandControl(band, "GainEdit")), gainText);
    QCOMPARE(Control<QSlider>(p, BandControl(band, "GainSlider"))->value(), position);
    QCOMPARE(p->values().selectedRow, band - 1);
    // -1 means no marker is being dragged any longer.
    QCOMPARE(p->graph()->dragMarker(), -1);
}

void TestPages::crossoverAndLockedBandDrags() {
    auto* p = static_cast<OutputPage*>(show(ChannelId::BassOutput));
    // A drag of the high-pass marker far right clamps to 20000 Hz and selects the high-pass row.
    DragMarker(p, kHighPassRow, {QPointF(1500, 100)});
    QCOMPARE(Text(p, "highPassEdit"), QStringLiteral("20000.0"));
    QCOMPARE(Control<QSlider>(p, "highPassSlider")->value(), 20000);
    QCOMPARE(cell(cell::kBassHighPassFrequency), 20000.0f);
    QCOMPARE(p->values().selectedRow, kHighPassRow);
    // Band 2 of the Bass Output page only gets selected.
    const float gain = cell(BandGainCell(2, 2));
    const float freq = cell(BandFrequencyCell(2, 2));
    // Marker 1 is Bass band 2, whose cells must not change; the drag only selects its row.
    DragMarker(p, 1, {QPointF(300, 280)});
    QCOMPARE(cell(BandGainCell(2, 2)), gain);
    QCOMPARE(cell(BandFrequencyCell(2, 2)), freq);
    QCOMPARE(p->values().selectedRow, 1);
}

// Creates the application object and runs every test slot of TestPages in order.
QTEST_MAIN(TestPages)
#include "tst_pages.moc"
