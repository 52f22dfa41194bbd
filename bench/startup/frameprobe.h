#pragma once
// What a start-up benchmark child reports on standard output: "painted NS
// CPU_US" at its first painted frame (CLOCK_MONOTONIC, comparable between
// processes, and the processor time the process has used by then) and
// "memory RSS_KB PSS_KB" when asked.

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QObject>
#include <QTimer>

#include <cstdio>
#include <ctime>

namespace trevant::bench {

// How long a child sits idle before its memory is read.
constexpr int IdleMs = 2000;

inline qint64 clockNs(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

inline qint64 monotonicNs()
{
    return clockNs(CLOCK_MONOTONIC);
}

// "VmRSS" of /proc/self/status, "Pss" of /proc/self/smaps_rollup, in kB.
inline qint64 procValue(const char *file, const QByteArray &key)
{
    QFile f(QString::fromLatin1(file));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(key + ':'))
            return line.mid(key.size() + 1).trimmed().split(' ').first().toLongLong();
    return -1;
}

// Reports the first painted frame of a window on standard output: once
// the first paint event has been handled and the frame flushed.
class FirstFrame : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!seen && event->type() == QEvent::Paint) {
            seen = true;
            QTimer::singleShot(0, [] {
                std::printf("painted %lld %lld\n", static_cast<long long>(monotonicNs()),
                            static_cast<long long>(clockNs(CLOCK_PROCESS_CPUTIME_ID) / 1000));
                std::fflush(stdout);
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool seen = false;
};

inline void reportMemoryAndQuit()
{
    std::printf("memory %lld %lld\n", static_cast<long long>(procValue("/proc/self/status", "VmRSS")),
                static_cast<long long>(procValue("/proc/self/smaps_rollup", "Pss")));
    std::fflush(stdout);
    QCoreApplication::quit();
}

} // namespace trevant::bench
