#pragma once
// The demonstration BBS as a program of its own for the journeys, and the
// copy of the program's data folder they start from. The test program
// defines DEMOBBS_PROGRAM.

#include "eventwait.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>

#include <utility>

namespace trevant::test {

// Copies every file under from to the same place under to.
inline void copyTree(const QString &from, const QString &to)
{
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = to + '/' + QDir(from).relativeFilePath(file);
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile::copy(file, target);
    }
}

// The demonstration BBS on a port the kernel picks (or a given one, to come
// back where it was after a restart), greeting after greetingDelay ms.
class DemoBbs
{
public:
    static constexpr int Patience = 20000;

    explicit DemoBbs(QString contentDir, QString greetingDelay = QStringLiteral("300"))
        : content(std::move(contentDir)), delay(std::move(greetingDelay))
    {
    }
    ~DemoBbs() { stop(); }

    bool start(quint16 wanted = 0)
    {
        proc.start(DEMOBBS_PROGRAM, {"--port", QString::number(wanted), "--content", content,
                                     "--greeting-delay", delay});
        if (!proc.waitForStarted())
            return false;
        QByteArray out;
        waitUntil([&] {
            out += proc.readAllStandardOutput();
            return out.contains('\n') || proc.state() == QProcess::NotRunning;
        }, Patience);
        const QByteArray line = out.left(out.indexOf('\n'));
        if (!line.startsWith("listening on 127.0.0.1 port ")) {
            ADD_FAILURE() << "the demo did not start: " << line.constData()
                          << proc.readAllStandardError().constData();
            return false;
        }
        port = quint16(line.mid(line.lastIndexOf(' ') + 1).toUInt());
        return port != 0;
    }

    void stop()
    {
        if (proc.state() == QProcess::NotRunning)
            return;
        proc.terminate();
        if (!proc.waitForFinished(Patience))
            proc.kill();
        proc.waitForFinished();
    }

    QString content;
    QString delay;
    QProcess proc;
    quint16 port = 0;
};

} // namespace trevant::test
