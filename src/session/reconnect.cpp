#include "session/reconnect.h"

#include <algorithm>

namespace trevant {

qint64 TReconnect::PauseBefore(int n)
{
    qint64 pause = FirstPauseMs;
    for (int i = 1; i < n && pause < LongestPauseMs; ++i)
        pause *= 2;
    return std::min(pause, LongestPauseMs);
}

bool TReconnect::SessionLost(qint64 now)
{
    gaveUp = false;
    // A session that held counts as a success: a new series begins. One
    // that fell at once continues the series it came from.
    const bool held = connectedAt >= 0 && now - connectedAt >= StableMs;
    if (held)
        tries = 0;
    connectedAt = -1;
    if (!Auto) {
        Stop();
        return false;
    }
    return Schedule(now);
}

bool TReconnect::TryFailed(qint64 now)
{
    connectedAt = -1;
    if (!Auto || tries == 0)
        return false;
    return Schedule(now);
}

void TReconnect::TryStarted()
{
    dueAt = -1;
    ++tries;
}

void TReconnect::Connected(qint64 now)
{
    dueAt = -1;
    connectedAt = now;
}

void TReconnect::Stop()
{
    tries = 0;
    dueAt = -1;
}

qint64 TReconnect::Remaining(qint64 now) const
{
    return Waiting() ? std::max<qint64>(0, dueAt - now) : -1;
}

bool TReconnect::Schedule(qint64 now)
{
    if (tries >= MaxTries) {
        Stop();
        gaveUp = true;
        return false;
    }
    dueAt = now + PauseBefore(tries + 1);
    return true;
}

} // namespace trevant
