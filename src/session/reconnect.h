#pragma once
// When to try a dropped session again. After a session ends without the
// user's command, tries follow with pauses of 2, 4, 8, ... seconds, never
// more than 60, until one holds, the user stops them (any key, or a
// connect or disconnect of their own) or MaxTries have been made.
//
// A session that ends within StableMs of its try is no success: the series
// goes on with the next, longer pause, so a host that takes connections
// and drops them at once is not called every two seconds.
// Times are milliseconds of any monotonic clock, supplied by the caller.

#include <QtGlobal>

namespace trevant {

class TReconnect
{
public:
    static constexpr qint64 FirstPauseMs = 2000;
    static constexpr qint64 LongestPauseMs = 60000;
    static constexpr qint64 StableMs = 60000;
    static constexpr int DefaultMaxTries = 10;

    // Settings: automatic tries at all (off by default), and how many.
    bool Auto = false;
    int MaxTries = DefaultMaxTries;

    // The pause before try n (1-based): 2 s doubled for every earlier try,
    // at most LongestPauseMs.
    static qint64 PauseBefore(int n);

    // A session ended without the user's command. True when a try is now
    // scheduled.
    bool SessionLost(qint64 now);
    // A try did not connect. True when another is scheduled.
    bool TryFailed(qint64 now);
    // A try is being made now (it was due, or the user asked for it).
    void TryStarted();
    // A session is open.
    void Connected(qint64 now);
    // No more tries until the next loss.
    void Stop();

    bool Waiting() const { return dueAt >= 0; }
    bool Due(qint64 now) const { return Waiting() && now >= dueAt; }
    // Milliseconds until the scheduled try; -1 when none is.
    qint64 Remaining(qint64 now) const;
    // Tries made in this series, and the number of the scheduled one.
    int Tries() const { return tries; }
    // The series ended because every try was used.
    bool GaveUp() const { return gaveUp; }

private:
    bool Schedule(qint64 now);

    int tries = 0;          // tries made in the current series; 0: no series
    qint64 dueAt = -1;      // when the next try is due; -1: none
    qint64 connectedAt = -1;
    bool gaveUp = false;
};

} // namespace trevant
