// The response graph on a screen of twice the pixel density (as
// QT_SCALE_FACTOR=2 makes it): the picture has twice the pixels in each
// direction and real detail in them, while marker positions and the mouse
// work in the same logical pixels as at 1x.

#include <QApplication>
#include <QtTest>

#include "graph/view/GraphGeometry.h"
#include "graph/view/GraphPicture.h"
#include "graph/view/GraphPage.h"
#include "support/PageInput.h"

using namespace velotune;
using velotune::test::GraphPage;
using velotune::test::SendMouse;

namespace {

// True when some aligned 2x2 block holds more than one colour: the picture
// was drawn at its own density, not scaled up from a 1x one.
bool HasDetailBelowALogicalPixel(const QImage& picture) {
    for (int y = 0; y + 1 < picture.height(); y += 2)
        for (int x = 0; x + 1 < picture.width(); x += 2) {
            const QRgb c = picture.pixel(x, y);
            if (picture.pixel(x + 1, y) != c || picture.pixel(x, y + 1) != c || picture.pixel(x + 1, y + 1) != c)
                return true;
        }
    return false;
}

}  // namespace

class TestGraphDensity : public QObject {
    Q_OBJECT

private slots:
    void graphIsDrawnAtTheScreensRatio() {
        GraphPage g(ChannelId::BassOutput);
        g.page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&g.page));
        QCOMPARE(g.graph.devicePixelRatioF(), 2.0);

        const QImage picture = g.graph.renderPicture();
        QCOMPARE(picture.size(), QSize(2 * graph::kPictureWidth, 2 * graph::kPictureHeight));
        QCOMPARE(picture.devicePixelRatio(), 2.0);
        QVERIFY(HasDetailBelowALogicalPixel(picture));

        // What the widget paints is that picture.
        const QImage shown = g.graph.grab().toImage().convertToFormat(picture.format());
        QCOMPARE(shown.size(), QSize(2 * g.graph.width(), 2 * g.graph.height()));
        QCOMPARE(shown.copy(0, 0, picture.width(), picture.height()), picture);

        // The markers stand where a 1x paint puts them.
        PageValues values = g.values;
        ResponseTable table;
        QImage standard;
        graph::MarkerPoints markers{};
        graph::CurvePoints curve{};
        graph::ComposePicture(values, table, standard, markers, curve);
        QCOMPARE(standard.size(), QSize(graph::kPictureWidth, graph::kPictureHeight));
        for (std::size_t m = 0; m < g.graph.markerPoints().size(); ++m)
            QCOMPARE(g.graph.markerPoints()[m], markers[m]);
    }

    void markersAreTakenAtTheSameLogicalPixels() {
        GraphPage g(ChannelId::Input);
        g.page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&g.page));
        g.graph.renderPicture();
        const QPointF start = g.graph.markerPoints()[3];
        // Just outside the hit radius takes nothing; the centre takes band 4.
        SendMouse(&g.graph, QEvent::MouseButtonPress, start + QPointF(0, 40), Qt::LeftButton, Qt::LeftButton);
        QCOMPARE(g.graph.dragMarker(), -1);
        SendMouse(&g.graph, QEvent::MouseButtonRelease, start + QPointF(0, 40), Qt::LeftButton, Qt::NoButton);
        SendMouse(&g.graph, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
        QCOMPARE(g.graph.dragMarker(), 3);
        const QPointF to = start + QPointF(30, -20);
        SendMouse(&g.graph, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        SendMouse(&g.graph, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
        QCOMPARE(g.graph.markerPoints()[3], to);
        QCOMPARE(g.edits.bandDrags.size(), std::size_t{1});
        QCOMPARE(g.edits.bandDrags.front().point.index, PointToBand(static_cast<int>(to.x()), static_cast<int>(to.y())).index);
    }
};

int main(int argc, char** argv) {
    // Before the application exists: the ratio is fixed when screens appear.
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    TestGraphDensity test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_graph_density.moc"
