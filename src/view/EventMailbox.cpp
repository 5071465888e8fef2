/*
 * The mutex keeps close() and post() from overlapping, so once close() clears the target every
 * later event is deleted instead of delivered.
 */
#include "view/EventMailbox.h"

#include <QCoreApplication>
#include <QEvent>

namespace velotune {

void EventMailbox::post(QEvent* event) {
    std::lock_guard lock(mutex_);
    if (target_ == nullptr) {
        delete event;
        return;
    }
    QCoreApplication::postEvent(target_, event);
}

void EventMailbox::close() {
    std::lock_guard lock(mutex_);
    target_ = nullptr;
}

}  // namespace velotune
