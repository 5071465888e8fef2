/*
 * Draws one stderr line of transfer counts, redrawn with a carriage return, with a slot per port.
 * A mutex guards it because ports report from their own threads. finish ends the line, and the
 * destructor calls it again harmlessly.
 */
#include "ProgressLine.h"

#include <cstdio>

#include "PortArgs.h"

namespace velotune::cli {

// done_ keeps one slot even with no ports, so index 0 works for the single-port case.
ProgressLine::ProgressLine(const char* label, std::vector<int> ports)
    : label_(label), ports_(std::move(ports)), done_(ports_.empty() ? 1 : ports_.size(), 0),
      shown_(StderrIsTerminal()) {}

void ProgressLine::show(std::size_t index, int done, int total) {
    // Out-of-range indexes and non-positive totals are dropped silently.
    if (!shown_ || total <= 0 || index >= done_.size()) return;
    const std::lock_guard lock(mutex_);
    done_[index] = done;
    std::string line = "\r" + label_;
    if (ports_.empty()) {
        line += " " + std::to_string(done) + "/" + std::to_string(total);
    } else {
        for (std::size_t i = 0; i < ports_.size(); ++i)
            line += "  " + ComName(ports_[i]) + " " + std::to_string(done_[i]) + "/" + std::to_string(total);
    }
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    drawn_ = true;
}

void ProgressLine::finish() {
    const std::lock_guard lock(mutex_);
    // The newline is written only if something was drawn, and drawn_ is reset so a second finish
    // adds nothing.
    if (drawn_) std::fputc('\n', stderr);
    drawn_ = false;
}

}  // namespace velotune::cli
