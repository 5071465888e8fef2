#pragma once
// A thread-safe way to post events to a window object that may be destroyed
// while other threads still hold the mailbox.
//
// Thread contract: post() from any thread; close() from the window thread,
// before the target object is destroyed. After close() returns no event
// reaches the target; later posts delete their event.

#include <memory>
#include <mutex>

class QEvent;
class QObject;

namespace velotune {

class EventMailbox {
public:
    explicit EventMailbox(QObject* target) : target_(target) {}

    // Takes ownership of `event`.
    void post(QEvent* event);
    void close();

private:
    std::mutex mutex_;
    QObject* target_;
};

using EventMailboxPtr = std::shared_ptr<EventMailbox>;

}  // namespace velotune
