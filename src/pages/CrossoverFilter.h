#pragma once
// One crossover filter of an output page (a high-pass or a low-pass): its
// frequency slider, edit and spin, its type list, and the routines that edit
// it. The Treble Output page has one, the Bass Output page two.
//
// Thread contract: window thread only.

#include <QObject>
#include <QRect>

#include "graph/math/PageValues.h"
#include "model/ChannelLayout.h"
#include "model/ValueTables.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QSlider;

namespace velotune {

class ChannelPage;
class SpinButtons;

struct CrossoverTable {
    const char* name;     // object names: "<name>Slider", ...
    const char* caption;  // "HPF(Hz)" or "LPF(Hz)"
    int filter;           // 0 high-pass (graph row 10), 1 low-pass (row 11), as in the channel's layout
    FormatKind sliderFormat;
    int initialIndex;
    float initialFrequency;
    QRect captionRect;
    QRect sliderRect;
    QRect editRect;
    QRect spinRect;
    QRect typeCaptionRect;
    QRect listRect;
};

// The item the lists show until a reload sets them from the stored type.
inline constexpr int kInitialCrossoverItem = 5;

class CrossoverFilter : public QObject {
    Q_OBJECT
public:
    CrossoverFilter(ChannelPage& page, const CrossoverTable& table);

    QLineEdit* edit() const { return edit_; }
    float* frequencyMember();

    void fillList();
    // After the page's reload has set the values from the cells: clamps the
    // frequency cell to 20..20000 Hz and shows the frequency.
    void reloadFrequency();
    // Selects the stored type in the list; a code outside 0..9 selects no
    // item (and the page's values hold no filter for it).
    void reloadType();
    void layout();
    void dragTo(const BandPoint& point);
    // One frequency step up or down, exactly as a click of the arrows.
    void step(bool up);

private:
    CrossoverValues& values();
    void onSlider(int position);
    void onStep(int delta);
    void commit();
    void onTypeChosen(int item);
    void select();

    ChannelPage& page_;
    const CrossoverTable& table_;
    const CrossoverCells& cells_;
    QLabel* caption_ = nullptr;
    QSlider* slider_ = nullptr;
    QLineEdit* edit_ = nullptr;
    SpinButtons* spin_ = nullptr;
    QLabel* typeCaption_ = nullptr;
    QComboBox* list_ = nullptr;
};

}  // namespace velotune
