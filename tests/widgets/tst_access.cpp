// The window for a screen reader and the keyboard: every control's
// accessible name (words, not its value) and description through
// QAccessible, the tooltips, and the graph's keyboard steps with the frames
// they put on the line at the simulated processor.

#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QSlider>
#include <QTabBar>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>
#include <vector>

#include "graph/view/ResponseGraph.h"
#include "protocol/Frames.h"
#include "model/CellNames.h"
#include "model/ValueTables.h"
#include "pages/ChannelPage.h"
#include "support/PageInput.h"
#include "support/WindowFixture.h"
#include "sim/ProcessorHost.h"
#include "view/Command.h"
#include "widgets/EditHistory.h"
#include "widgets/SpinButtons.h"

using namespace velotune;
using namespace velotune::test;

namespace {

using FrameBytes = std::vector<std::uint8_t>;

// Copies the bytes of each frame the host received from index `from` onward, so a check sees only
// what went out since its last count; a `from` at or past the end gives an empty list.
std::vector<FrameBytes> FramesFrom(const sim::ProcessorHost& host, std::size_t from) {
    std::vector<FrameBytes> out;
    const auto frames = host.receivedFrames();
    for (std::size_t i = from; i < frames.size(); ++i) out.push_back(frames[i].bytes);
    return out;
}

// Copies a built frame's bytes into the same vector type the host records, so the two compare with
// `==`.
FrameBytes BytesOf(const protocol::CommandFrame& frame) {
    return FrameBytes(frame.bytes().begin(), frame.bytes().end());
}

// The roles a user operates; each must say what it is.
bool IsControl(QAccessible::Role role) {
    // Only these roles are checked for a name; other nodes, such as labels and groupings, are
    // walked through but not counted.
    switch (role) {
    case QAccessible::EditableText:
    case QAccessible::Slider:
    case QAccessible::ComboBox:
    case QAccessible::PushButton:
    case QAccessible::RadioButton:
    case QAccessible::PageTab:
    case QAccessible::SpinBox: return true;
    default: return false;
    }
}

// Every visible control under `root`, with its accessible name, value and
// widget (null for a tab).
struct Seen {
    QString name;
    QString value;
    QObject* object;
    QAccessible::Role role;
};

// Depth-first over the accessibility tree; an invisible node ends the walk for its whole subtree,
// so the controls on pages not shown are not counted.
void Walk(QAccessibleInterface* node, std::vector<Seen>& seen) {
    if (node == nullptr || node->state().invisible) return;
    QObject* object = node->object();
    // SpinButtons and ResponseGraph are collected whatever role they report, so the arrow pairs
    // and the graph are checked too.
    const bool ours = qobject_cast<SpinButtons*>(object) || qobject_cast<ResponseGraph*>(object);
    if (IsControl(node->role()) || ours) {
        // For line edits and combo boxes the shown text replaces the accessible Value, so the
        // name-versus-value check compares against what the user actually sees.
        QString value = node->text(QAccessible::Value);
        if (auto* edit = qobject_cast<QLineEdit*>(object)) value = edit->text();
        if (auto* combo = qobject_cast<QComboBox*>(object)) value = combo->currentText();
        seen.push_back({node->text(QAccessible::Name), value, object, node->role()});
    }
    // Children are walked even under a collected control, so controls nested inside one are found
    // as well.
    for (int i = 0; i < node->childCount(); ++i) Walk(node->child(i), seen);
}

}  // namespace

class TestAccess : public QObject {
    Q_OBJECT

private slots:
    void everyControlIsNamedInWords();
    void namesAndDescriptionsFromThePageTable_data();
    void namesAndDescriptionsFromThePageTable();
    void tabMovesAlongTheStrips();
    void graphKeysMoveTheSelectedMarker();
    void graphKeysMoveACrossoverMarker();
};

// On each page: every edit, slider, arrow pair, list, button and tab says
// what it is, never just its value; the tabs without their padding.
void TestAccess::everyControlIsNamedInWords() {
    WindowFixture w;
    QVERIFY(w.showAndWait());
    // Each channel's page is shown in turn and the walk starts at the window, so the controls
    // outside the pages are counted on every pass.
    for (int c = 0; c < kChannelCount; ++c) {
        w.showChannel(static_cast<ChannelId>(c));
        std::vector<Seen> seen;
        Walk(QAccessible::queryAccessibleInterface(w.window), seen);
        int edits = 0, sliders = 0;
        for (const Seen& s : seen) {
            // A tab has no widget, so it is reported by its accessible name.
            const QString what = s.object ? s.object->objectName() : QStringLiteral("tab ") + s.name;
            QVERIFY2(!s.name.isEmpty(), qPrintable(what + " has no accessible name"));
            // At least two letters in a row are required, so a name made of digits and signs alone
            // fails.
            QVERIFY2(s.name.contains(QRegularExpression(QStringLiteral("[A-Za-z]{2,}"))), qPrintable(what));
            QVERIFY2(s.name != s.value, qPrintable(what + " is named by its value " + s.value));
            // A tab caption padded with spaces must not carry its padding into the accessible
            // name.
            QCOMPARE(s.name, s.name.trimmed());
            edits += s.role == QAccessible::EditableText;
            sliders += s.role == QAccessible::Slider;
        }
        // The three level boxes and sliders above the pages are among them.
        QVERIFY2(edits >= 3 * kBandCount + 3, qPrintable(QString::number(edits)));
        QVERIFY2(sliders >= kBandCount + 3, qPrintable(QString::number(sliders)));
    }
    // The visible caption keeps its trailing spaces, while accessibleTabName gives the trimmed
    // form.
    QCOMPARE(w.view()->tabBar()->tabText(1), QStringLiteral("Treble Output   "));  // the caption stays
    QCOMPARE(w.view()->tabBar()->accessibleTabName(1), QStringLiteral("Treble Output"));
}

void TestAccess::namesAndDescriptionsFromThePageTable_data() {
    QTest::addColumn<int>("channel");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("description");
    QTest::addColumn<bool>("tooltip");
    // The descriptions use the minus sign U+2212, not the ASCII hyphen, so the expected text
    // builds it from its code point.
    const QString minus(QChar(0x2212));
    // The channel column is cast to ChannelId; a true tooltip column means the tooltip must equal
    // the description, and false means there must be no tooltip at all.
    QTest::newRow("gain box") << 0 << "band3GainEdit"
                              << "Input band 3 gain"
                              << "Input band 3 gain, " + minus + "24 to 12 dB" << true;
    QTest::newRow("gain slider") << 0 << "band3GainSlider"
                                 << "Input band 3 gain"
                                 << "Input band 3 gain, " + minus + "24 to 12 dB" << true;
    QTest::newRow("frequency arrows") << 1 << "band10FrequencySpin"
                                      << "Treble Output band 10 frequency arrows"
                                      << "Steps Treble Output band 10 frequency, 19.7 Hz to 20.6 kHz" << true;
    QTest::newRow("Q box") << 2 << "band1QEdit"
                           << "Bass Output band 1 Q"
                           << "Bass Output band 1 Q, 0.4 to 128" << true;
    QTest::newRow("limiter") << 0 << "limiterRatioEdit"
                             << "Input limiter ratio"
                             << "Input limiter ratio, 1 to 100%" << true;
    QTest::newRow("threshold") << 2 << "limiterThresholdSlider"
                               << "Bass Output limiter threshold"
                               << "Bass Output limiter threshold, " + minus + "68 to 0 dB" << true;
    QTest::newRow("delay") << 0 << "delayEdit"
                           << "Input delay"
                           << "Input delay, 0 to 10 ms" << true;
    QTest::newRow("high-pass type") << 1 << "highPassTypeList"
                                    << "Treble Output high-pass type"
                                    << "Chooses Treble Output high-pass type" << false;
    QTest::newRow("mute") << 2 << "muteButton"
                          << "Bass Output mute"
                          << "Silences the Bass Output" << false;
}

void TestAccess::namesAndDescriptionsFromThePageTable() {
    QFETCH(int, channel);
    QFETCH(QString, control);
    QFETCH(QString, name);
    QFETCH(QString, description);
    QFETCH(bool, tooltip);
    WindowFixture w;
    // The window is not shown here; the control is looked up by its object name on that page.
    QWidget* widget = w.view()->page(static_cast<ChannelId>(channel))->control(control);
    QVERIFY(widget != nullptr);
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(widget);
    QCOMPARE(node->text(QAccessible::Name), name);
    QCOMPARE(node->text(QAccessible::Description), description);
    QCOMPARE(widget->toolTip(), tooltip ? description : QString());
}

// Tab goes down a band's strip, then on to the next band.
void TestAccess::tabMovesAlongTheStrips() {
    WindowFixture w;
    QVERIFY(w.showAndWait(true));
    ChannelPage* page = w.view()->page(ChannelId::Input);
    // Focus is placed with a Tab reason, and each pass records the focused widget before pressing
    // Tab, so the list holds the start and the next seven stops.
    page->control(QStringLiteral("band1GainEdit"))->setFocus(Qt::TabFocusReason);
    QStringList visited;
    for (int k = 0; k < 8; ++k) {
        visited << QApplication::focusWidget()->objectName();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    // The frequency box is followed directly by the Q box, so nothing else sits between them in
    // the Tab chain.
    QCOMPARE(visited, (QStringList{"band1GainEdit", "band1GainSlider", "band1FrequencyEdit", "band1QEdit",
                                   "band2GainEdit", "band2GainSlider", "band2FrequencyEdit", "band2QEdit"}));
}

// A click on a marker selects it and gives the graph the keys; each key is
// one undo step and sends only that band's frame, as a drag would.
void TestAccess::graphKeysMoveTheSelectedMarker() {
    // A simulated processor listens on a link in a private folder, mapped to COM5 so that Connect
    // reaches it.
    QTemporaryDir dir;
    sim::HostOptions options;
    options.linkPath = dir.filePath(QStringLiteral("processor")).toStdString();
    sim::ProcessorHost host(options);
    std::string error;
    QVERIFY2(host.start(&error), error.c_str());
    ports::PortMap map;
    map.add(5, host.linkPath());
    WindowFixture w(std::move(map));
    QVERIFY(w.showAndWait(true));
    w.trigger(Command::Connect);
    QVERIFY(w.settle());
    QVERIFY(w.link.connected());

    ChannelPage* page = w.view()->page(ChannelId::Input);
    ResponseGraph* graph = page->graph();
    // The page row and the built frame use the zero-based index 2, while the cell lookups below
    // pass 3 for this same band.
    const int band = 2;  // band 3
    const QPointF at = MarkerPoint(graph, band);
    // A press and a release at the same point, with no move between them, select the marker
    // without dragging it.
    SendMouse(graph, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    SendMouse(graph, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    QVERIFY(graph->hasFocus());
    QCOMPARE(page->values().selectedRow, band);
    QVERIFY(graph->accessibleDescription().startsWith(QStringLiteral("Band 3 selected: ")));

    const auto steps = [&w] { return w.view()->history().stack().count(); };
    const ModeRecord& working = w.store.working;
    const float gain = working.cell(BandGainCell(0, 3));
    const float frequency = working.cell(BandFrequencyCell(0, 3));
    const float q = working.cell(BandQCell(0, 3));
    const int stepsBefore = steps();
    // `sent` is advanced after every key, so each key's frames are compared on their own.
    std::size_t sent = host.receivedFrames().size();

    // Up must raise the gain by 0.1 and Down bring it back to its first value; Left must lower the
    // frequency and PageUp raise the Q. The 1e-4 tolerance absorbs float rounding.
    const struct {
        Qt::Key key;
        std::function<bool()> moved;
    } keys[] = {
        {Qt::Key_Up, [&] { return qAbs(working.cell(BandGainCell(0, 3)) - (gain + 0.1f)) < 1e-4f; }},
        {Qt::Key_Down, [&] { return qAbs(working.cell(BandGainCell(0, 3)) - gain) < 1e-4f; }},
        {Qt::Key_Left, [&] { return working.cell(BandFrequencyCell(0, 3)) < frequency; }},
        {Qt::Key_PageUp, [&] { return working.cell(BandQCell(0, 3)) > q; }},
    };
    int n = 0;
    for (const auto& k : keys) {
        QTest::keyClick(graph, k.key);
        QVERIFY2(k.moved(), qPrintable(QStringLiteral("key %1").arg(n)));
        // `++n` runs before the compare, so after the k-th key (counting from 0) the history holds
        // stepsBefore + k + 1 steps, one per key.
        QCOMPARE(steps(), stepsBefore + ++n);
        // The expected frame is built from the working set after the key, so it carries the new
        // value; the received list must be exactly that one frame.
        const FrameBytes expected =
            BytesOf(protocol::EqBandFrame(working, w.store.modeIndex(), ChannelId::Input, band));
        QTRY_COMPARE_WITH_TIMEOUT(FramesFrom(host, sent), std::vector<FrameBytes>{expected}, 3000);
        sent = host.receivedFrames().size();
    }
    // A short wait after the last key catches any late frame before the count is compared.
    QTest::qWait(300);
    QCOMPARE(host.receivedFrames().size(), sent);  // nothing else went out

    // Tab and Shift+Tab walk the band markers; the focus stays on the graph.
    QTest::keyClick(graph, Qt::Key_Tab);
    // Tab moves the selection to the next band's row and Backtab moves it back, with no change to
    // any value.
    QCOMPARE(page->values().selectedRow, band + 1);
    QTest::keyClick(graph, Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(page->values().selectedRow, band);
    QVERIFY(graph->hasFocus());

    // Undo takes the key steps back one by one.
    w.trigger(Command::Undo);
    // One Undo takes back only the last step, the PageUp, so the Q returns to its value from
    // before the keys.
    QCOMPARE(working.cell(BandQCell(0, 3)), q);
}

// Tab past band 10 reaches the crossover markers; left and right step their
// frequency as their arrows do; past the last marker Tab leaves the graph.
void TestAccess::graphKeysMoveACrossoverMarker() {
    WindowFixture w;
    QVERIFY(w.showAndWait(true));
    ChannelPage* page = w.showChannel(ChannelId::BassOutput);
    ResponseGraph* graph = page->graph();
    // Clicking the last band's marker and pressing Tab once lands on the high-pass crossover
    // marker.
    const QPointF at = MarkerPoint(graph, kBandCount - 1);
    SendMouse(graph, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    SendMouse(graph, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    QTest::keyClick(graph, Qt::Key_Tab);
    QCOMPARE(page->values().selectedRow, kHighPassRow);
    QVERIFY(graph->accessibleDescription().startsWith(QStringLiteral("High-pass selected: ")));
    // The value is read before the second Tab; Tab itself changes no cell.
    const float before = w.store.working.cell(cell::kBassLowPassFrequency);
    QTest::keyClick(graph, Qt::Key_Tab);
    // The step count is taken after the second Tab, so only the Right key's step is expected on
    // top of it.
    const int steps = w.view()->history().stack().count();
    QTest::keyClick(graph, Qt::Key_Right);
    QVERIFY(w.store.working.cell(cell::kBassLowPassFrequency) > before);
    QCOMPARE(w.view()->history().stack().count(), steps + 1);
    QTest::keyClick(graph, Qt::Key_Tab);
    // After the last crossover marker, Tab hands focus on to the next widget instead of cycling
    // within the graph.
    QVERIFY(!graph->hasFocus());
}

QTEST_MAIN(TestAccess)
#include "tst_access.moc"
