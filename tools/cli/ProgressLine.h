#pragma once
// Progress of a transfer on stderr, drawn only while stderr is a terminal (a
// pipe or a log file gets nothing extra): "\rDownload 83/166" for one port,
// every port's count on one line ("\rdownload  COM3 83/166  COM7 80/166")
// for several, redrawn as any of them moves. show() may be called from the
// ports' threads at once.

#include <mutex>
#include <string>
#include <vector>

namespace velotune::cli {

class ProgressLine {
public:
    // `ports`: the COM numbers of several ports; empty for one port.
    explicit ProgressLine(const char* label, std::vector<int> ports = {});
    ~ProgressLine() { finish(); }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // `index`: which of the ports (0 with one port).
    void show(std::size_t index, int done, int total);
    void finish();

private:
    const std::string label_;
    const std::vector<int> ports_;
    std::vector<int> done_;
    const bool shown_;
    bool drawn_ = false;
    std::mutex mutex_;
};

}  // namespace velotune::cli
