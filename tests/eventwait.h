#pragma once
// Waiting on the event loop with a deadline, for tests and benchmarks.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <functional>

namespace trevant::test {

// Runs the event loop until cond() holds or timeoutMs passes.
inline bool waitUntil(const std::function<bool()> &cond, int timeoutMs = 5000)
{
    QElapsedTimer clock;
    clock.start();
    QTimer wake; // so that waiting for events returns in time for the deadline
    wake.start(5);
    while (!cond()) {
        if (clock.elapsed() > timeoutMs)
            return cond();
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

} // namespace trevant::test
