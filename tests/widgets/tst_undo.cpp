// Undo and redo through the real pages and menus: one step per gesture, the
// step's name in the menu, and the values back in cells, members and controls.

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

#include "graph/view/ResponseGraph.h"
#include "model/PresetFile.h"
#include "pages/OutputPage.h"
#include "support/PageInput.h"
#include "support/WindowFixture.h"
#include "view/Command.h"
#include "widgets/EditHistory.h"
#include "widgets/SpinButtons.h"

using namespace velotune;
using namespace velotune::test;

namespace {

// Drags a slider's handle with the mouse from press to release through
// several positions.
void DragSlider(QSlider* slider, std::initializer_list<int> positions) {
    // Keeping the slider down across every position makes all the moves one press-to-release
    // gesture, and the tests expect that to add exactly one step rather than one step per
    // position.
    slider->setSliderDown(true);
    for (int p : positions) slider->setSliderPosition(p);
    slider->setSliderDown(false);
}

}  // namespace

// Each test gets a fresh window fixture from init() and loses it in cleanup(), so every test
// starts with an empty history: redoAndTheMenuTexts expects two steps after two clicks and Undo
// disabled at its start.
class TestUndo : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void eachGestureIsOneStep_data();
    void eachGestureIsOneStep();
    void redoAndTheMenuTexts();
    void levelSliderDrag();
    void markerDrag();
    void recallAndImportRestoreTheBank();
    void keyboardShortcuts();
    void importEqIsOneStep();
    void historyKeepsTheLastStepsOfTheirCells();

private:
    // Switches the window to the channel's page and returns it; tests that do not need the page on
    // screen reach it through view()->page() instead.
    ChannelPage* show(ChannelId c) { return w_->showChannel(c); }
    QAction* action(Command command) const { return w_->window->commandAction(command); }
    // The number of entries on the history's stack; a gesture's cost is measured as the change in
    // this count.
    int steps() const { return w_->view()->history().stack().count(); }
    void undo() {
        // Undo goes through the same command the menu and shortcuts trigger, and posted events are
        // then delivered so that work the command posted is done before the next check reads
        // values.
        w_->trigger(Command::Undo);
        QCoreApplication::sendPostedEvents();
    }
    void redo() {
        w_->trigger(Command::Redo);
        QCoreApplication::sendPostedEvents();
    }
    std::unique_ptr<WindowFixture> w_;
};

void TestUndo::init() {
    w_ = std::make_unique<WindowFixture>();
    // Fails the test in setup when the fixture reports that the window did not show.
    QVERIFY(w_->showAndWait(true));
}

void TestUndo::cleanup() { w_.reset(); }

// Every kind of gesture: it makes exactly one step with its name, and undo
// puts the working record and the page's controls back.
void TestUndo::eachGestureIsOneStep_data() {
    // channel is cast to ChannelId, gesture is "kind control [text]" split on spaces, and name is
    // the expected menu text after "Undo ". For example, "type band3GainEdit 7.5" types 7.5 into
    // that edit and presses Enter.
    QTest::addColumn<int>("channel");
    QTest::addColumn<QString>("gesture");
    QTest::addColumn<QString>("name");
    QTest::newRow("gain slider drag") << 0 << "drag band3GainSlider" << "Input Band 3 Gain";
    QTest::newRow("gain slider key") << 1 << "key band3GainSlider" << "Treble Output Band 3 Gain";
    QTest::newRow("frequency spin click") << 0 << "spin band3FrequencySpin" << "Input Band 3 Frequency";
    QTest::newRow("Q spin click") << 2 << "spin band3QSpin" << "Bass Output Band 3 Q";
    QTest::newRow("typed gain") << 1 << "type band3GainEdit 7.5" << "Treble Output Band 3 Gain";
    QTest::newRow("typed, left without Enter") << 1 << "leave band3FrequencyEdit 500" << "Treble Output Band 3 Frequency";
    QTest::newRow("limiter slider drag") << 2 << "drag limiterAttackSlider" << "Bass Output Limiter Attack";
    QTest::newRow("limiter spin") << 0 << "spin limiterAttackSpin" << "Input Limiter Attack";
    QTest::newRow("delay slider drag") << 0 << "drag delaySlider" << "Input Delay";
    QTest::newRow("location") << 0 << "choose locationList" << "Input Location";
    QTest::newRow("crossover slider drag") << 2 << "drag lowPassSlider" << "Bass Output Low-Pass Frequency";
    QTest::newRow("crossover type") << 1 << "choose highPassTypeList" << "Treble Output High-Pass Type";
    QTest::newRow("mute click") << 1 << "click muteButton" << "Treble Output Mute";
    QTest::newRow("180 click") << 2 << "click phaseButton" << "Bass Output Phase";
    QTest::newRow("reset") << 0 << "click resetButton" << "Input Reset";
}

void TestUndo::eachGestureIsOneStep() {
    QFETCH(int, channel);
    QFETCH(QString, gesture);
    QFETCH(QString, name);
    ChannelPage* p = show(static_cast<ChannelId>(channel));
    // A snapshot of the whole working record; after the undo it must match exactly, not just the
    // cell the gesture touched.
    const CellValues before = w_->store.working.values();
    const int stepsBefore = steps();
    // words[1] is always the control's name; words[2] is read only by the type and leave kinds.
    const QStringList words = gesture.split(QLatin1Char(' '));
    QWidget* control = p->control(words[1]);
    QVERIFY(control != nullptr);
    const QString kind = words[0];
    if (kind == QLatin1String("drag")) {
        auto* slider = qobject_cast<QSlider*>(control);
        const int at = slider->value();
        const int span = slider->maximum() - slider->minimum();
        // Three growing offsets from the current value within one drag: with a span of 400 and a
        // value of 200, the handle moves to 210, 220 and 240.
        DragSlider(slider, {at + span / 40, at + span / 20, at + span / 10});
    } else if (kind == QLatin1String("key")) {
        control->setFocus();
        // The Down key moves a focused slider without any press or release, so it is a keyboard
        // gesture and not a drag.
        QTest::keyClick(control, Qt::Key_Down);
    } else if (kind == QLatin1String("spin")) {
        // One mouse click at a fixed point inside the spin control; the row expects it to change
        // the value once.
        QTest::mouseClick(control, Qt::LeftButton, {}, QPoint(7, 4));
    } else if (kind == QLatin1String("type") || kind == QLatin1String("leave")) {
        auto* edit = qobject_cast<QLineEdit*>(control);
        Type(edit, words[2]);
        // For "leave", focus moves away by Tab without Enter, so the row checks that losing focus
        // alone commits the typed value as one step.
        if (kind == QLatin1String("type")) Enter(edit);
        else p->control("resetButton")->setFocus(Qt::TabFocusReason);
    } else if (kind == QLatin1String("choose")) {
        auto* list = qobject_cast<QComboBox*>(control);
        // Emits activated(), the signal for a user's choice, with an index other than the current
        // one: from 0 it picks 1, and from 1 it picks 2.
        emit list->activated(list->currentIndex() == 1 ? 2 : 1);
    } else {
        // The remaining kind, "click", is a plain left click on a button.
        QTest::mouseClick(control, Qt::LeftButton);
    }
    QCoreApplication::sendPostedEvents();
    QCOMPARE(steps(), stepsBefore + 1);
    QCOMPARE(action(Command::Undo)->text(), QStringLiteral("Undo ") + name);
    // The gesture must have changed the record, or the comparison after the undo would pass
    // without anything having been undone.
    QVERIFY(w_->store.working.values() != before);

    QVERIFY(w_->settle());  // Reset's frame job: undo waits for the link
    undo();
    QCOMPARE(w_->store.working.values(), before);
    // The page shows the record again: its edits read like a fresh reload.
    const CellValues shown = w_->store.working.values();
    // Showing another channel and then this one again reloads the page from the record; the values
    // must not change, so the reload writes no edit back.
    show(static_cast<ChannelId>((channel + 1) % kChannelCount));
    show(static_cast<ChannelId>(channel));
    QCOMPARE(w_->store.working.values(), shown);
}

void TestUndo::redoAndTheMenuTexts() {
    ChannelPage* p = w_->view()->page(ChannelId::Input);
    // With an empty history the action carries no step name.
    QCOMPARE(action(Command::Undo)->text(), QStringLiteral("Undo"));
    QVERIFY(!w_->view()->commandEnabled(Command::Undo));
    qobject_cast<SpinButtons*>(p->control("band3GainSpin"))->click(1);  // band 3 gain 0.0 -> 0.1
    qobject_cast<SpinButtons*>(p->control("band3GainSpin"))->click(1);  // -> 0.2
    QCOMPARE(steps(), 2);
    undo();
    QCOMPARE(w_->store.working.cell(BandGainCell(0, 3)), 0.1f);
    QCOMPARE(Text(p, "band3GainEdit"), QStringLiteral("0.1"));
    QCOMPARE(p->values().gainIndex[2], 241);  // the next spin steps from the restored value
    QCOMPARE(action(Command::Redo)->text(), QStringLiteral("Redo Input Band 3 Gain"));
    redo();
    QCOMPARE(w_->store.working.cell(BandGainCell(0, 3)), 0.2f);
    QCOMPARE(qobject_cast<QSlider*>(p->control("band3GainSlider"))->value(), 118);
    undo();
    // Two undos go back past both clicks to 0.0, and Undo is disabled once nothing is left on the
    // stack.
    undo();
    QCOMPARE(w_->store.working.cell(BandGainCell(0, 3)), 0.0f);
    QVERIFY(!w_->view()->commandEnabled(Command::Undo));
    // A new edit after undoing drops what could have been redone.
    qobject_cast<SpinButtons*>(p->control("band3FrequencySpin"))->click(1);
    // The new click must clear the two steps that were undone, so Redo is disabled.
    QVERIFY(!w_->view()->commandEnabled(Command::Redo));
}

void TestUndo::levelSliderDrag() {
    // The level slider belongs to the view, not to a channel page.
    QSlider* level = w_->view()->levelSlider(ChannelId::TrebleOutput);
    DragSlider(level, {-10, -8, -4});
    // The cell reads half of the slider's position in both checks: position -4 gives -2.0, and
    // after the undo position -12 gives -6.0.
    QCOMPARE(w_->store.working.cell(cell::kTrebleLevel), -2.0f);
    QCOMPARE(steps(), 1);
    QCOMPARE(action(Command::Undo)->text(), QStringLiteral("Undo Treble Level"));
    undo();
    QCOMPARE(w_->store.working.cell(cell::kTrebleLevel), -6.0f);
    QCOMPARE(level->value(), -12);
}

void TestUndo::markerDrag() {
    ChannelPage* p = show(ChannelId::TrebleOutput);
    ResponseGraph* g = p->graph();
    // Marker index 3 is band 4, as the step name shows.
    const QPoint start = MarkerPoint(g, 3).toPoint();
    const CellValues before = w_->store.working.values();
    // The drag passes through five intermediate points toward an offset of (10, -8) and still
    // makes one step.
    Drag(g, start, Steps(start, QPointF(10, -8), 5));
    QCOMPARE(steps(), 1);
    QCOMPARE(action(Command::Undo)->text(), QStringLiteral("Undo Treble Output Band 4 Marker"));
    // The wheel over a marker steps its Q: one step per notch.
    SendWheel(g, MarkerPoint(g, 3), 120);
    QCOMPARE(steps(), 2);
    QCOMPARE(action(Command::Undo)->text(), QStringLiteral("Undo Treble Output Band 4 Q"));
    undo();
    // The first undo takes back the Q step and the second takes back the marker move.
    undo();
    QCOMPARE(w_->store.working.values(), before);
    QCOMPARE(Text(p, "band4FrequencyEdit"), QStringLiteral("6000"));
}

void TestUndo::recallAndImportRestoreTheBank() {
    ParameterStore& s = w_->store;
    // This bank cell is set directly on the store, outside the history, so that the recall has
    // something to load.
    s.bank[2].setCell(BandGainCell(1, 1), 4.0f);
    ChannelPage* p = w_->view()->page(ChannelId::Input);
    qobject_cast<SpinButtons*>(p->control("band1GainSpin"))->click(1);  // an edit before the recall
    const CellValues edited = s.working.values();
    // The recall is one step; undoing it restores the working record as edited before the recall,
    // including the spin click, and the mode index.
    w_->trigger(command::Recall(2));
    QVERIFY(w_->settle());
    QCOMPARE(s.modeIndex(), 4);
    QCOMPARE(action(Command::Undo)->text(), QStringLiteral("Undo Recall Mode3(Live)"));
    undo();
    QCOMPARE(s.working.values(), edited);
    QCOMPARE(s.modeIndex(), 1);

    QTemporaryDir dir;
    // The file is the factory bank with one cell changed in mode 0 and one in mode 3, so that both
    // the bank and the working record differ after the import.
    ModeBankValues file = FactoryModeBank();
    file[0][BandQCell(2, 5)] = 3.0f;
    file[3][cell::kInputDelay] = 2.5f;
    QVERIFY(WritePresetFile(dir.filePath("in.vtp").toStdString(), file));
    const ModeBankValues bankBefore = s.bankValues();
    // Queues the path the fixture's file prompt will answer with when Import asks for a file.
    w_->prompts.paths << dir.filePath("in.vtp");
    w_->trigger(Command::Import);
    QCOMPARE(s.bank[3].cell(cell::kInputDelay), 2.5f);
    QCOMPARE(action(Command::Undo)->text(), QStringLiteral("Undo Import"));
    undo();
    QCOMPARE(s.bankValues(), bankBefore);
    QCOMPARE(s.working.values(), edited);
    // Redo brings the file's values back into both the working record and the bank.
    redo();
    QCOMPARE(s.working.cell(BandQCell(2, 5)), 3.0f);
    QCOMPARE(s.bank[3].cell(cell::kInputDelay), 2.5f);
}

void TestUndo::keyboardShortcuts() {
    ChannelPage* p = w_->view()->page(ChannelId::Input);
    qobject_cast<SpinButtons*>(p->control("band10QSpin"))->click(1);  // band 10 Q
    const float changed = w_->store.working.cell(BandQCell(0, 10));
    // The keys go to the window while a slider has focus.
    p->control("band1GainSlider")->setFocus();  // a slider: Ctrl+Z is ours, not an edit's
    QTest::keyClick(w_->window, Qt::Key_Z, Qt::ControlModifier);
    QCoreApplication::sendPostedEvents();
    // 0.7 is the Q this cell held before the click.
    QCOMPARE(w_->store.working.cell(BandQCell(0, 10)), 0.7f);
    QTest::keyClick(w_->window, Qt::Key_Y, Qt::ControlModifier);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(w_->store.working.cell(BandQCell(0, 10)), changed);
    QTest::keyClick(w_->window, Qt::Key_Z, Qt::ControlModifier);
    // Ctrl+Z and then Ctrl+Shift+Z undo and redo, which leaves the changed value, so Ctrl+Shift+Z
    // works as a second redo shortcut.
    QTest::keyClick(w_->window, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(w_->store.working.cell(BandQCell(0, 10)), changed);
}

void TestUndo::importEqIsOneStep() {
    QTemporaryDir dir;
    QFile eq(dir.filePath("room.txt"));
    QVERIFY(eq.open(QIODevice::WriteOnly));
    // A text equaliser file with a preamp line and two peaking filters.
    eq.write("Preamp: -3 dB\nFilter 1: ON PK Fc 105 Hz Gain 6.4 dB Q 0.70\nFilter 2: ON PK Fc 2000 Hz Gain -3 dB Q 2\n");
    eq.close();
    const CellValues before = w_->store.working.values();
    show(ChannelId::TrebleOutput);
    w_->prompts.paths << dir.filePath("room.txt");
    w_->trigger(Command::ImportEq);
    QCoreApplication::sendPostedEvents();
    QVERIFY(w_->store.working.values() != before);
    // However many cells the file sets, the whole import is one step.
    QCOMPARE(steps(), 1);
    QCOMPARE(action(Command::Undo)->text(), QStringLiteral("Undo Import EQ"));
    undo();
    QCOMPARE(w_->store.working.values(), before);
    QCOMPARE(w_->view()->levelEdit(ChannelId::TrebleOutput)->text(), QStringLiteral("-6"));
}

// The history is bounded, and a step puts back only the cells it changed.
void TestUndo::historyKeepsTheLastStepsOfTheirCells() {
    ChannelPage* p = w_->view()->page(ChannelId::Input);
    auto* gainSpin = qobject_cast<SpinButtons*>(p->control("band3GainSpin"));  // band 3 gain, 0.0
    // Five more edits than the history holds: the first five steps must fall off the bottom of the
    // stack.
    const int edits = EditHistory::kStepLimit + 5;
    // Edits one to five give 0.1, 0.0, 0.1, 0.0 and 0.1, so undoing every kept step stops at the
    // 0.1 the fifth edit left.
    for (int i = 0; i < edits; ++i) gainSpin->click(i % 2 == 0 ? 1 : -1);  // 0.1, 0.0, 0.1, ...
    QCOMPARE(steps(), EditHistory::kStepLimit);
    // A cell that changes outside any step (a reload's clamp, say) is not
    // the steps' to put back.
    w_->store.editCell(BandQCell(0, 7), 2.0f);
    for (int i = 0; i < EditHistory::kStepLimit; ++i) undo();
    QVERIFY(!w_->view()->commandEnabled(Command::Undo));
    QCOMPARE(w_->store.working.cell(BandGainCell(0, 3)), 0.1f);  // as the fifth edit left it
    QCOMPARE(w_->store.working.cell(BandQCell(0, 7)), 2.0f);
}

QTEST_MAIN(TestUndo)
#include "tst_undo.moc"
