#pragma once
// What the tuning loop needs of the program that runs it: the working set,
// the link's state, and a way to put cells into the working set so that the
// change sender sends them. The command-line tool writes the store itself
// (StoreHost); the window posts the writes to its own thread, where they
// become an undo step.
//
// Thread contract: every call comes from the loop's thread. The getters
// must be safe there (the store's cells and the link's flags are). write()
// blocks until the cells are in the working set, or returns false when the
// owner cannot take them any more (a window closing).

#include <vector>

#include "eq/EqImport.h"
#include "model/ParameterStore.h"

namespace velotune::engine {
class Link;
}

namespace velotune::tune {

enum class WriteKind {
    Mutes,     // the outputs' mutes for the takes, or put back: no undo step
    Bands,     // a pass's bands: the first pass opens the undo step, later passes join it
    TakeBack,  // the bands before the run, because the new ones did not all go out: as Undo would
};

class TuneHost {
public:
    virtual ~TuneHost() = default;
    virtual CellValues working() const = 0;
    virtual CellValues sent() const = 0;
    virtual bool connected() const = 0;
    // The change sender has cells to send on its pass under way or found some on its last.
    virtual bool sendingChanges() const = 0;
    // Puts the cells into the working set, and has the change sender compare
    // the blocks (mutes) of the channels they belong to on its next pass.
    virtual bool write(const std::vector<eq::CellWrite>& writes, WriteKind kind) = 0;
};

// The store and link of a program without a window: writes go straight
// into the working set (the loop's thread is then the only one editing it).
class StoreHost : public TuneHost {
public:
    StoreHost(ParameterStore& store, engine::Link& link) : store_(store), link_(link) {}
    CellValues working() const override { return store_.working.values(); }
    CellValues sent() const override { return store_.sent.values(); }
    bool connected() const override;
    bool sendingChanges() const override;
    bool write(const std::vector<eq::CellWrite>& writes, WriteKind kind) override;

protected:
    ParameterStore& store_;
    engine::Link& link_;
};

// The channels whose block holds a mute cell among `writes` (bit 1 << ChannelId).
unsigned MuteChannels(const std::vector<eq::CellWrite>& writes);

}  // namespace velotune::tune
