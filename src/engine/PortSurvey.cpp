#include "engine/PortSurvey.h"

#include <atomic>
#include <vector>

#include "engine/Link.h"
#include "ports/PortStateText.h"
#include "model/ParameterStore.h"

namespace velotune::engine {

struct PortSurvey::Work {
    Work(const ports::SystemPorts& p, int leave, bool ask, Report r, Done d)
        : ports(p),
          leaveAlone(leave),
          askProcessors(ask),
          report(std::move(r)),
          done(std::move(d)),
          link(store, ports) {}

    void run(const std::stop_token& stop);

    ports::SystemPorts ports;
    const int leaveAlone;
    const bool askProcessors;
    const Report report;
    const Done done;
    // The handshakes go through a link of the survey's own, on a scratch
    // store: nothing of the window's working set is touched or sent.
    ParameterStore store;
    Link link;
};

void PortSurvey::Work::run(const std::stop_token& stop) {
    std::vector<int> free;
    for (int n : ports.numbers()) {
        if (stop.stop_requested()) return;
        if (n == leaveAlone) continue;
        const ports::PortResult<> probe = ports.probe(n);
        if (probe) free.push_back(n);
        report(n, ports::DescribePortState(probe));
    }
    for (int n : askProcessors ? free : std::vector<int>{}) {
        if (stop.stop_requested()) return;
        const ConnectResult r = link.connect({}, n);
        link.disconnect();
        if (stop.stop_requested()) return;
        if (r.connected) {
            report(n, kAnswers);
            continue;
        }
        // Taken by someone else since the first look: say so, not "not answering".
        const ports::PortResult<> probe = ports.probe(n);
        report(n, probe ? kNotAnswering : ports::DescribePortState(probe));
    }
    done();
}

PortSurvey::PortSurvey(const ports::SystemPorts& ports, int leaveAlone, bool askProcessors, Report report,
                       Done done)
    : work_(std::make_unique<Work>(ports, leaveAlone, askProcessors, std::move(report), std::move(done))),
      thread_([work = work_.get()](std::stop_token stop) { work->run(stop); }) {}

PortSurvey::~PortSurvey() {
    thread_.request_stop();
    work_->link.stopSequences();  // a handshake wait ends at its next poll
    if (thread_.joinable()) thread_.join();
}

}  // namespace velotune::engine
