// How fast a channel page's graph paints offscreen, and how long a mouse
// movement during a drag takes to reach a repainted frame. With --png DIR it
// also writes the three pages' pictures (a band selected and raised) for
// looking at.

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "graph/view/GraphPage.h"

using namespace velotune;
using Clock = std::chrono::steady_clock;

namespace {

// Every band with a gain and the factory 24 dB Bessel crossovers: a busy page.
void MakeBusy(test::GraphPage& g) {
    for (int b = 0; b < kBandCount; ++b) g.setGain(b, (b % 2 == 0 ? 1.0f : -1.0f) * static_cast<float>(b + 2));
    for (int c = 0; c < g.values.crossoverCount; ++c) g.values.crossovers[static_cast<std::size_t>(c)].type = CrossoverTypeTable[7];
    g.values.selectedRow = 3;
}

double MedianMicroseconds(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

double Elapsed(Clock::time_point from) {
    return std::chrono::duration<double, std::micro>(Clock::now() - from).count();
}

// Full compose of the picture, all rows recomputed each time.
double PaintMedian(test::GraphPage& g) {
    std::vector<double> samples;
    for (int n = 0; n < 300; ++n) {
        // A changed Q in every band and filter type forces all rows.
        g.values.bandQ[0] = QTable[static_cast<std::size_t>(10 + n % 2)];
        for (std::size_t k = 1; k < kBandCount; ++k) g.values.bandQ[k] = g.values.bandQ[0];
        for (auto& x : g.values.crossovers) x.type = CrossoverTypeTable[static_cast<std::size_t>(7 + n % 2)];
        const auto start = Clock::now();
        const QImage picture = g.graph.renderPicture();
        samples.push_back(Elapsed(start));
    }
    return MedianMicroseconds(samples);
}

struct PaintCounter : QObject {
    int count = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++count;
        return false;
    }
};

// Press on band 4's marker, then movements sent as the window system would,
// each timed until the graph's repaint has been flushed.
double DragMedian(test::GraphPage& g) {
    PaintCounter paints;
    g.graph.installEventFilter(&paints);
    g.page.show();
    QApplication::processEvents();
    const QPointF start = g.graph.markerPoints()[3];
    QMouseEvent press(QEvent::MouseButtonPress, start, g.graph.mapToGlobal(start), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&g.graph, &press);
    std::vector<double> samples;
    for (int n = 0; n < 300; ++n) {
        const QPointF to = start + QPointF(n % 40, (n % 30) - 15);
        QMouseEvent move(QEvent::MouseMove, to, g.graph.mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        const auto begin = Clock::now();
        QApplication::sendEvent(&g.graph, &move);
        const int before = paints.count;
        while (paints.count == before) QApplication::processEvents();
        samples.push_back(Elapsed(begin));
    }
    QMouseEvent release(QEvent::MouseButtonRelease, start, g.graph.mapToGlobal(start), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&g.graph, &release);
    return MedianMicroseconds(samples);
}

void WritePictures(const QString& folder) {
    QDir().mkpath(folder);
    const char* names[] = {"input", "treble", "bass"};
    for (int c = 0; c < 3; ++c) {
        test::GraphPage g(static_cast<ChannelId>(c));
        MakeBusy(g);
        g.setGain(2, 12.0f);
        g.values.selectedRow = 2;
        g.graph.renderPicture().save(folder + QStringLiteral("/graph-%1.png").arg(QLatin1String(names[c])));
    }
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    const qsizetype png = args.indexOf(QStringLiteral("--png"));
    if (png >= 0 && png + 1 < args.size()) {
        WritePictures(args[png + 1]);
        return 0;
    }
    test::GraphPage g(ChannelId::BassOutput);
    MakeBusy(g);
    const double paint = PaintMedian(g);
    const double drag = DragMedian(g);
    std::printf("full paint of the Bass Output graph, all rows recomputed: median %.0f us (target 2000)\n", paint);
    std::printf("drag movement to repainted frame: median %.0f us (target 16000)\n", drag);
    return paint <= 2000.0 && drag <= 16000.0 ? 0 : 1;
}
