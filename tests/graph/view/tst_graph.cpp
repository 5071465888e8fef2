// The response graph on a stand-in page: the picture's pixels for the three
// channel configurations, the hit test, drags and the wheel.

#include <QtTest>

#include <limits>

#include "graph/view/GraphBackground.h"
#include "graph/view/GraphGeometry.h"
#include "graph/view/MarkerHitTest.h"
#include "graph/view/GraphPage.h"
#include "support/PageInput.h"

using namespace velotune;
using velotune::test::GraphPage;
using velotune::test::SendMouse;
using velotune::test::SendWheel;

Q_DECLARE_METATYPE(velotune::ChannelId)

namespace {

const QRgb kGreen = qRgb(0, 238, 0);
const QRgb kBlue = qRgb(0, 0, 255);
const QRgb kOrange = qRgb(255, 170, 0);

QRgb Background(int x, int y) { return graph::GraphBackground().pixel(x, y); }
bool Inverted(const QImage& picture, int x, int y) {
    return picture.pixel(x, y) == (~Background(x, y) | 0xff000000u);
}

// The first pixel that is neither the background's nor one of the curve's
// and markers' colours, or (-1, -1): nothing was inverted.
QPoint FirstForeignPixel(const QImage& picture) {
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb c = picture.pixel(x, y);
            if (c != Background(x, y) && c != kGreen && c != kBlue && c != kOrange) return {x, y};
        }
    }
    return {-1, -1};
}

// A hollow blue square, its 2-pixel outline from 6 pixels before the centre
// to 5 after it, with orange label pixels above.
bool MarkerDrawnAt(const QImage& picture, QPoint c) {
    const auto blue = [&](int x, int y) { return picture.pixel(x, y) == kBlue; };
    bool label = false;
    for (int y = c.y() - 22; y < c.y() - 6; ++y) {
        for (int x = c.x() - 5; x < c.x() + 8; ++x) label = label || picture.pixel(x, y) == kOrange;
    }
    return blue(c.x(), c.y() - 6) && blue(c.x(), c.y() - 5) && blue(c.x(), c.y() + 5) && blue(c.x() - 6, c.y()) &&
           blue(c.x() + 5, c.y()) && !blue(c.x(), c.y()) && !blue(c.x(), c.y() - 7) && label;
}

void Press(GraphPage& g, QPointF at) {
    SendMouse(&g.graph, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
}
void Move(GraphPage& g, QPointF at) { SendMouse(&g.graph, QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton); }
void Release(GraphPage& g, QPointF at) {
    SendMouse(&g.graph, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
}
void Wheel(GraphPage& g, QPointF at, int angle) { SendWheel(&g.graph, at, angle); }

void SetCrossover(GraphPage& g, int filter, int typeCode, int index) {
    CrossoverValues& x = g.values.crossovers[static_cast<std::size_t>(filter)];
    x.type = CrossoverTypeTable[static_cast<std::size_t>(typeCode)];
    x.frequencyIndex = index;
    x.frequency = FrequencyTable[static_cast<std::size_t>(index)];
}

void AddChannels() {
    QTest::addColumn<ChannelId>("channel");
    QTest::newRow("Input") << ChannelId::Input;
    QTest::newRow("Treble Output") << ChannelId::TrebleOutput;
    QTest::newRow("Bass Output") << ChannelId::BassOutput;
}

constexpr int kIndexOf1kHz = 239;

}  // namespace

class TestResponseGraph : public QObject {
    Q_OBJECT
private slots:
    void flatPageDrawsOneCurveOnTheZeroRow_data() { AddChannels(); }
    void flatPageDrawsOneCurveOnTheZeroRow() {
        QFETCH(ChannelId, channel);
        GraphPage g(channel);
        g.values.selectedRow = 3;  // at 0 dB: no area to invert
        const QImage picture = g.graph.renderPicture();
        QCOMPARE(picture.size(), QSize(1234, 546));
        QCOMPARE(g.graph.markerPoints().size(), static_cast<std::size_t>(10 + static_cast<int>(channel)));
        for (const QPointF& c : g.graph.totalCurvePoints()) QCOMPARE(c.y(), 350.0);
        for (const QPointF& m : g.graph.markerPoints()) QVERIFY(MarkerDrawnAt(picture, m.toPoint()));
        for (int x = graph::kLeft; x <= 1219; ++x) {
            bool underMarker = false;
            for (const QPointF& m : g.graph.markerPoints()) underMarker = underMarker || std::abs(m.x() - x) <= 6;
            if (!underMarker) QVERIFY2(picture.pixel(x, 350) == kGreen, qPrintable(QString::number(x)));
            QVERIFY(picture.pixel(x, 347) != kGreen && picture.pixel(x, 353) != kGreen);
        }
        QCOMPARE(FirstForeignPixel(picture), QPoint(-1, -1));
    }

    // The marker sits on the band's own level at its frequency: +12 dB on
    // row 257, or 256 where the computed level comes out above 12.
    void markerRowFollowsTheBandsLevel_data() {
        QTest::addColumn<ChannelId>("channel");
        QTest::addColumn<int>("band");
        QTest::addColumn<float>("gain");
        QTest::addColumn<int>("row");
        QTest::newRow("Input band 3 +12") << ChannelId::Input << 2 << 12.0f << 257;
        QTest::newRow("Bass band 3 +12, above 12 by rounding") << ChannelId::BassOutput << 2 << 12.0f << 256;
        QTest::newRow("Treble band 1 -24") << ChannelId::TrebleOutput << 0 << -24.0f << 537;
        QTest::newRow("Bass band 10 +6") << ChannelId::BassOutput << 9 << 6.0f << 303;
    }
    void markerRowFollowsTheBandsLevel() {
        QFETCH(ChannelId, channel);
        QFETCH(int, band);
        QFETCH(float, gain);
        QFETCH(int, row);
        GraphPage g(channel);
        g.setGain(band, gain);
        const QImage picture = g.graph.renderPicture();
        const QPointF m = g.graph.markerPoints()[static_cast<std::size_t>(band)];
        QCOMPARE(m.y(), static_cast<double>(row));
        QCOMPARE(m.x(), static_cast<double>(XOfIndex(g.values.frequencyIndex[static_cast<std::size_t>(band)])));
        QVERIFY(MarkerDrawnAt(picture, m.toPoint()));
    }

    // A band is drawn at the gain of its GainTable index, whatever the member
    // holds; the paint leaves the member alone.
    void paintDrawsBandGainsFromTheirIndices() {
        GraphPage g(ChannelId::Input);
        g.values.gainIndex[4] = 300;
        g.values.bandGain[4] = -3.0f;
        g.graph.renderPicture();
        QCOMPARE(g.values.bandGain[4], -3.0f);
        QCOMPARE(g.graph.markerPoints()[4].y(), 303.0);
    }

    void selectedRowIsInvertedDownToTheZeroRow_data() { AddChannels(); }
    void selectedRowIsInvertedDownToTheZeroRow() {
        QFETCH(ChannelId, channel);
        GraphPage g(channel);
        g.setGain(5, 6.0f);
        g.values.selectedRow = 5;
        const QImage picture = g.graph.renderPicture();
        const int x = g.graph.markerPoints()[5].toPoint().x();
        for (int y = 310; y < 350; ++y) QVERIFY2(Inverted(picture, x + 1, y), qPrintable(QString::number(y)));
        QVERIFY(!Inverted(picture, x + 1, 352));
        QVERIFY(!Inverted(picture, x + 1, 300));
        // Only band 6 has an area: another band selected at 0 dB inverts nothing.
        g.values.selectedRow = 0;
        QCOMPARE(FirstForeignPixel(g.graph.renderPicture()), QPoint(-1, -1));
    }

    // A crossover's area lies between 0 dB and its curve; its first outline
    // point (10 Hz, far below the graph) is kept, so the area reaches past
    // the graph's lower edge at its left end.
    void highPassAreaReachesBelowTheGraphAtItsLeftEnd() {
        GraphPage g(ChannelId::TrebleOutput);
        SetCrossover(g, 0, 8, kIndexOf1kHz);  // 24dB Butterworth
        g.values.selectedRow = kHighPassRow;
        const QImage picture = g.graph.renderPicture();
        QVERIFY(g.graph.table().row(kHighPassRow)[0] < -100.0);
        QVERIFY(Inverted(picture, 40, 541));
        QVERIFY(Inverted(picture, 600, 360));
        QVERIFY(!Inverted(picture, 1100, 360));
        QVERIFY(!Inverted(picture, 600, 340));
    }

    // Segments ending outside the bounds are left out; the one from the last
    // point outside to the first inside is drawn, from beyond the edge. Three
    // narrow -24 dB bands at 1 kHz pull one grid point far below the graph.
    void curveEntersFromBeyondTheLowerEdge() {
        GraphPage g(ChannelId::Input);
        for (std::size_t b : {3, 4, 5}) {
            g.values.frequencyIndex[b] = kIndexOf1kHz;
            g.values.bandFrequency[b] = 1000.0f;
            g.values.bandQ[b] = QTable[100];
            g.setGain(static_cast<int>(b), -24.0f);
        }
        const QImage picture = g.graph.renderPicture();
        const auto& curve = g.graph.totalCurvePoints();
        QVERIFY(curve[kIndexOf1kHz].y() > 800.0);
        QVERIFY(curve[kIndexOf1kHz - 1].y() < 420.0 && curve[kIndexOf1kHz + 1].y() < 420.0);
        const auto greenIn = [&](int fromX, int toX, int fromY, int toY) {
            for (int y = fromY; y <= toY; ++y) {
                for (int x = fromX; x <= toX; ++x) {
                    if (picture.pixel(x, y) == kGreen) return true;
                }
            }
            return false;
        };
        const int low = XOfIndex(kIndexOf1kHz);  // 711
        QVERIFY(greenIn(low, low + 3, 539, 544));
        QVERIFY(!greenIn(low - 12, low, 420, 544));
    }

    // A frequency that is not a number (a preset file can hold one) makes its
    // band's levels, and the total, not numbers: nothing of them is drawn.
    void bandOfNoNumberDrawsNothingOfItsOwn() {
        GraphPage g(ChannelId::TrebleOutput);
        g.values.bandFrequency[6] = std::numeric_limits<float>::quiet_NaN();
        g.values.selectedRow = 6;
        const QImage picture = g.graph.renderPicture();
        QVERIFY(g.graph.markerPoints()[6].y() < -1e9);
        QCOMPARE(FirstForeignPixel(picture), QPoint(-1, -1));
        for (int x = graph::kLeft; x <= graph::kRight; ++x) QVERIFY(picture.pixel(x, 350) != kGreen);
    }

    // Markers of indices beyond the draggable range sit at its ends; a
    // crossover marker stays on the 0 dB row whatever its level there.
    void markersClampToTheDraggableColumnsAndCrossoversSitOnZero_data() {
        QTest::addColumn<ChannelId>("channel");
        QTest::addColumn<int>("marker");
        QTest::newRow("Input band 1") << ChannelId::Input << 0;
        QTest::newRow("Treble H") << ChannelId::TrebleOutput << kHighPassRow;
        QTest::newRow("Bass L") << ChannelId::BassOutput << kLowPassRow;
    }
    void markersClampToTheDraggableColumnsAndCrossoversSitOnZero() {
        QFETCH(ChannelId, channel);
        QFETCH(int, marker);
        GraphPage g(channel);
        for (const auto& [index, column] : {std::pair{10, 136}, std::pair{410, 1151}, std::pair{kIndexOf1kHz, 711}}) {
            if (marker < kBandCount) {
                g.values.frequencyIndex[static_cast<std::size_t>(marker)] = index;
            } else {
                SetCrossover(g, marker - kBandCount, 8, index);
            }
            const QImage picture = g.graph.renderPicture();
            const QPointF m = g.graph.markerPoints()[static_cast<std::size_t>(marker)];
            QCOMPARE(m, QPointF(column, 350));
            QVERIFY(MarkerDrawnAt(picture, m.toPoint()));
        }
    }

    // Squared distance below 200: 14 pixels picks, 15 does not, 10 + 10
    // (200 exactly) does not; of two equally near the lower number wins.
    void hitTestRadiusAndTies_data() {
        QTest::addColumn<QPoint>("offset");
        QTest::addColumn<int>("picked");
        QTest::newRow("centre") << QPoint(0, 0) << 4;
        QTest::newRow("14 left") << QPoint(-14, 0) << 4;
        QTest::newRow("14 up") << QPoint(0, -14) << 4;
        QTest::newRow("15 left") << QPoint(-15, 0) << -1;
        QTest::newRow("15 down") << QPoint(0, 15) << -1;
        QTest::newRow("10, 10") << QPoint(10, 10) << -1;
        QTest::newRow("halfway to band 6") << QPoint(11, 0) << 4;
        QTest::newRow("nearer band 6") << QPoint(12, 0) << 5;
    }
    void hitTestRadiusAndTies() {
        QFETCH(QPoint, offset);
        QFETCH(int, picked);
        GraphPage g(ChannelId::Input);
        g.values.frequencyIndex[0] = 60;   // out of the way
        g.values.frequencyIndex[4] = 100;  // column 320
        g.values.frequencyIndex[5] = 108;  // column 342, same row
        g.graph.renderPicture();
        const QPoint at = g.graph.markerPoints()[4].toPoint() + offset;
        Press(g, at);
        QCOMPARE(g.graph.dragMarker(), picked);
        Release(g, at);
        QCOMPARE(g.graph.dragMarker(), -1);
    }

    // A press takes a marker before the first paint, at its index as it stands.
    void initialisedMarkersAreHitBeforeAnyPaint() {
        GraphPage g(ChannelId::Input);
        g.values.frequencyIndex[0] = 10;
        g.values.bandFrequency[0] = FrequencyTable[10];
        g.setGain(0, -6.0f);
        g.graph.initialiseMarkers();
        QCOMPARE(g.graph.markerPoints()[0], QPointF(XOfIndex(10), 397));
        Press(g, QPointF(XOfIndex(10), 397));
        QCOMPARE(g.graph.dragMarker(), 0);
    }

    // Band 3 dragged from its centre; every move hands the page PointToBand
    // of the pointer, selects the band, and the next paint snaps the marker.
    void bandDrag_data() {
        QTest::addColumn<ChannelId>("channel");
        QTest::addColumn<QPoint>("to");  // (-1, y): the marker's own column
        QTest::addColumn<int>("index");
        QTest::addColumn<float>("frequency");
        QTest::addColumn<float>("gain");
        QTest::newRow("far left") << ChannelId::Input << QPoint(-400, 350) << 35 << 19.7f << 0.0f;
        QTest::newRow("far right") << ChannelId::TrebleOutput << QPoint(4000, 351) << 395 << 20000.0f << -0.1f;
        QTest::newRow("far up") << ChannelId::BassOutput << QPoint(600, -300) << 199 << 463.0f << 12.0f;
        QTest::newRow("far down") << ChannelId::Input << QPoint(600, 2000) << 199 << 463.0f << -24.0f;
        QTest::newRow("up only: one grid step down") << ChannelId::Input << QPoint(-1, 303) << 166 << 245.0f << 6.1f;
        QTest::newRow("row 350 is 0.0 dB") << ChannelId::BassOutput << QPoint(-1, 350) << 131 << 125.0f << 0.0f;
    }
    void bandDrag() {
        QFETCH(ChannelId, channel);
        QFETCH(QPoint, to);
        QFETCH(int, index);
        QFETCH(float, frequency);
        QFETCH(float, gain);
        GraphPage g(channel);
        g.setGain(2, -3.0f);
        g.graph.renderPicture();
        const QPointF start = g.graph.markerPoints()[2];
        if (to.x() == -1) to.setX(start.toPoint().x());
        Press(g, start);
        Move(g, to);
        QCOMPARE(g.graph.markerPoints()[2], QPointF(to));
        QCOMPARE(g.edits.bandDrags.size(), std::size_t{1});
        QCOMPARE(g.edits.bandDrags[0].marker, 2);
        QCOMPARE(g.values.frequencyIndex[2], index);
        QCOMPARE(g.values.bandFrequency[2], frequency);
        QCOMPARE(g.values.bandGain[2], gain);
        QCOMPARE(g.values.selectedRow, 2);
        g.graph.renderPicture();
        QCOMPARE(g.graph.markerPoints()[2].x(), static_cast<double>(XOfIndex(index)));
        QCOMPARE(g.graph.markerPoints()[2].y(), static_cast<double>(YOfDb(g.graph.table().row(2), index)));
        Release(g, to);
        Move(g, start);
        QCOMPARE(g.edits.bandDrags.size(), std::size_t{1});
    }

    // Where 2.82 x index is whole (a multiple of 50), the marker's own column
    // maps back to its own index.
    void verticalMoveKeepsAnIndexOfFifty() {
        GraphPage g(ChannelId::TrebleOutput);
        g.values.frequencyIndex[0] = 200;
        g.graph.renderPicture();
        const QPointF start = g.graph.markerPoints()[0];
        Press(g, start);
        Move(g, start - QPointF(0, 20));
        QCOMPARE(g.values.frequencyIndex[0], 200);
    }

    // "H" and "L" follow the pointer's column only and stay on the 0 dB row.
    void crossoverDragMovesFrequencyOnly_data() {
        QTest::addColumn<ChannelId>("channel");
        QTest::addColumn<int>("marker");
        QTest::newRow("Treble H") << ChannelId::TrebleOutput << kHighPassRow;
        QTest::newRow("Bass L") << ChannelId::BassOutput << kLowPassRow;
    }
    void crossoverDragMovesFrequencyOnly() {
        QFETCH(ChannelId, channel);
        QFETCH(int, marker);
        GraphPage g(channel);
        SetCrossover(g, marker - kBandCount, 9, 250);  // clear of the band markers
        g.graph.renderPicture();
        Press(g, g.graph.markerPoints()[static_cast<std::size_t>(marker)]);
        Move(g, QPointF(XOfIndex(290), 270));
        const CrossoverValues& x = g.values.crossovers[static_cast<std::size_t>(marker - kBandCount)];
        QCOMPARE(x.frequencyIndex, 289);
        QCOMPARE(x.frequency, FrequencyTable[289]);
        QCOMPARE(g.values.selectedRow, marker);
        QCOMPARE(g.edits.crossoverDrags.size(), std::size_t{1});
        QVERIFY(g.edits.bandDrags.empty());
        g.graph.renderPicture();
        QCOMPARE(g.graph.markerPoints()[static_cast<std::size_t>(marker)], QPointF(XOfIndex(289), 350));
    }

    // The Bass Output page's band 2 marker only selects its band.
    void bassBandTwoOnlySelects() {
        GraphPage g(ChannelId::BassOutput);
        const PageValues before = g.values;
        g.graph.renderPicture();
        const QPointF home = g.graph.markerPoints()[1];
        Press(g, home);
        Move(g, home + QPointF(80, -60));
        QCOMPARE(g.values.bandFrequency, before.bandFrequency);
        QCOMPARE(g.values.gainIndex, before.gainIndex);
        QCOMPARE(g.values.selectedRow, 1);
        g.graph.renderPicture();
        QCOMPARE(g.graph.markerPoints()[1], home);
    }

    // A press off every marker still holds the mouse until the release, and
    // the movements in between do nothing.
    void pressOffTheMarkersDragsNothing() {
        GraphPage g(ChannelId::Input);
        g.graph.renderPicture();
        Press(g, QPointF(1200, 500));
        Move(g, g.graph.markerPoints()[0]);
        QVERIFY(g.edits.bandDrags.empty());
        QCOMPARE(g.graph.dragMarker(), -1);
    }

    // Wheel notches over a band marker step its Q, one QTable index a notch,
    // half notches adding up; not over a crossover marker or empty field.
    void wheelStepsTheQOfTheBandUnderThePointer() {
        GraphPage g(ChannelId::BassOutput);
        g.graph.renderPicture();
        const QPointF band4 = g.graph.markerPoints()[3];
        Wheel(g, band4, 240);
        Wheel(g, band4 + QPointF(3, 3), -120);
        Wheel(g, band4, 60);
        Wheel(g, band4, 60);
        Wheel(g, g.graph.markerPoints()[kLowPassRow], 120);
        Wheel(g, QPointF(1200, 500), 120);
        const std::vector<std::pair<int, bool>> steps{{3, true}, {3, true}, {3, false}, {3, true}};
        QCOMPARE(g.edits.qSteps, steps);
        QCOMPARE(g.values.bandQ[3], QTable[12]);
        QCOMPARE(g.values.selectedRow, 3);
    }

    void pointingHandOverAMarker() {
        GraphPage g(ChannelId::TrebleOutput);
        g.graph.renderPicture();
        SendMouse(&g.graph, QEvent::MouseMove, g.graph.markerPoints()[kHighPassRow] + QPointF(4, -4), Qt::NoButton,
                  Qt::NoButton);
        QCOMPARE(g.graph.cursor().shape(), Qt::PointingHandCursor);
        SendMouse(&g.graph, QEvent::MouseMove, QPointF(600, 500), Qt::NoButton, Qt::NoButton);
        QCOMPARE(g.graph.cursor().shape(), Qt::ArrowCursor);
    }
};

QTEST_MAIN(TestResponseGraph)
#include "tst_graph.moc"
