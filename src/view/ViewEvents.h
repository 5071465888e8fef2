#pragma once
// Events that reach the window from other threads. They are posted, so they
// run on the window thread after the handler that is running now.

#include <QEvent>

#include <functional>
#include <utility>

namespace velotune {

// A piece of work handed back to the window thread: the result of a link
// sequence, or progress while one runs.
inline constexpr QEvent::Type kWindowCallEvent = static_cast<QEvent::Type>(QEvent::User + 110);

class WindowCallEvent : public QEvent {
public:
    explicit WindowCallEvent(std::function<void()> call) : QEvent(kWindowCallEvent), call_(std::move(call)) {}
    void run() const {
        if (call_) call_();
    }

private:
    std::function<void()> call_;
};

// Runs `e` when it is a WindowCallEvent (true); false for any other event.
inline bool RunWindowCall(QEvent* e) {
    if (e->type() != kWindowCallEvent) return false;
    static_cast<WindowCallEvent*>(e)->run();
    return true;
}

}  // namespace velotune
