#pragma once
// Milliseconds of the steady clock: the default clock of the timed session
// rules (anti-idle, reconnect), which tests replace with their own.

#include <QtGlobal>

#include <chrono>

namespace trevant {

inline qint64 MonotonicMs()
{
    return qint64(std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
}

} // namespace trevant
