#pragma once
// The reload message of a channel page: posted (never sent) so that the reload
// runs after the handler that asked for it has finished. One event type per
// page, so that a reload posted for one page never reaches another.

#include <QEvent>

#include "model/ParameterStore.h"

namespace velotune {

inline constexpr QEvent::Type kReloadInputEvent = static_cast<QEvent::Type>(QEvent::User + 100);
inline constexpr QEvent::Type kReloadTrebleEvent = static_cast<QEvent::Type>(QEvent::User + 101);
inline constexpr QEvent::Type kReloadBassEvent = static_cast<QEvent::Type>(QEvent::User + 102);

constexpr QEvent::Type ReloadEventType(ChannelId channel) {
    switch (channel) {
    case ChannelId::Input: return kReloadInputEvent;
    case ChannelId::TrebleOutput: return kReloadTrebleEvent;
    case ChannelId::BassOutput: return kReloadBassEvent;
    }
    return kReloadInputEvent;
}

}  // namespace velotune
