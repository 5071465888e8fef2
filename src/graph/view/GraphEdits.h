#pragma once
// What the response graph asks of its page when the user edits on it. The page
// runs the same paths as its controls do: member, table index, working cell
// and the controls that show the value change together.
//
// Thread contract: window thread only.

#include "graph/math/ResponseMath.h"

namespace velotune {

// One key step of a band marker: one FrequencyTable step, 0.1 dB of gain or
// one QTable step, down or up.
enum class BandKeyStep { FrequencyDown, FrequencyUp, GainDown, GainUp, QDown, QUp };

class GraphEdits {
public:
    virtual ~GraphEdits() = default;
    // Band marker `band` (0..9) dragged to `point` (PointToBand of the pointer).
    virtual void dragBandTo(int band, const BandPoint& point) = 0;
    // Crossover marker `filter` (0 high-pass, 1 low-pass) dragged to `point`;
    // only the frequency counts.
    virtual void dragCrossoverTo(int filter, const BandPoint& point) = 0;
    // One notch of the mouse wheel over band marker `band`: its Q one QTable
    // step up or down, as one click of the band's Q spin.
    virtual void stepBandQ(int band, bool up) = 0;
    // A key on the graph moved band marker `band` by `step`: one undo step,
    // sent as a drag would be.
    virtual void stepBandByKey(int band, BandKeyStep step) { (void)band, (void)step; }
    // A key moved crossover marker `filter` one frequency step up or down,
    // as one click of its arrows.
    virtual void stepCrossoverByKey(int filter, bool up) { (void)filter, (void)up; }
    // A press took marker `marker`; the release after it ends the drag.
    virtual void dragStarted(int marker) { (void)marker; }
    virtual void dragEnded() {}
};

}  // namespace velotune
