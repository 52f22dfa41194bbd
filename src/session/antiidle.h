#pragma once
// When the anti-idle Ctrl-L is due. It goes out only while anti-idle is on
// and only once a full interval has passed without a byte sent by the user
// (the Ctrl-L itself counts, so an idle user sends one per interval).
// Times are milliseconds of any monotonic clock; the caller supplies them,
// so the rule can be checked without waiting.

#include <QtGlobal>

#include <algorithm>

namespace trevant {

class TAntiIdle
{
public:
    static constexpr qint64 IntervalMs = 60000;

    // Switching on starts a full interval; switching off forgets it.
    void SetOn(bool on, qint64 now)
    {
        isOn = on;
        last = now;
    }
    bool IsOn() const { return isOn; }

    // A byte went to the host on the user's behalf, or a session started.
    void Activity(qint64 now) { last = now; }

    bool Due(qint64 now) const { return isOn && now - last >= IntervalMs; }

    // Milliseconds until it is due; -1 while off.
    qint64 Remaining(qint64 now) const
    {
        return isOn ? std::max<qint64>(0, last + IntervalMs - now) : -1;
    }

private:
    bool isOn = false;
    qint64 last = 0;
};

} // namespace trevant
