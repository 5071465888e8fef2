#pragma once
// The common start of the measuring programs: velotune-sim on a pty of its
// own, mapped to COM1, and the program's store and link over the real port
// layer. Nothing is connected yet.

#include <string>

#include "engine/Link.h"
#include "ports/SystemPorts.h"
#include "model/ParameterStore.h"
#include "perf/SimulatorRun.h"

namespace velotune::perf {

class SimulatedLink {
public:
    SimulatedLink(const std::string& simulator, const std::string& tag)
        : run_(simulator, tag), ports_(PortMapOf(run_.tty())), link_(store_, ports_) {}

    bool running() const { return run_.running(); }
    const SpawnedSim& simulator() const { return run_.simulator(); }
    ParameterStore& store() { return store_; }
    engine::Link& link() { return link_; }

private:
    static ports::PortMap PortMapOf(const std::string& tty) {
        ports::PortMap map;
        map.add(1, tty);
        return map;
    }

    SimulatorRun run_;
    ports::SystemPorts ports_;
    ParameterStore store_;
    engine::Link link_;
};

}  // namespace velotune::perf
