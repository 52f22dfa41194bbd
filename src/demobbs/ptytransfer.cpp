#include "demobbs/ptytransfer.h"

#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace trevant::demobbs {

namespace {

constexpr qsizetype ReadChunk = 16 * 1024;
constexpr int DrainMs = 60;

} // namespace

PtyTransfer::PtyTransfer(QObject *parent)
    : QObject(parent)
{
    connect(&process, &QProcess::finished, this, &PtyTransfer::onFinished);
}

PtyTransfer::~PtyTransfer()
{
    process.disconnect(this);
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(2000);
    }
    closeMaster();
}

bool PtyTransfer::running() const
{
    return process.state() != QProcess::NotRunning;
}

bool PtyTransfer::start(const QString &program, const QStringList &arguments,
                        const QString &workDir, QString *error)
{
    const int masterFd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (masterFd < 0 || grantpt(masterFd) != 0 || unlockpt(masterFd) != 0) {
        *error = QStringLiteral("no pseudo-terminal: %1").arg(qt_error_string(errno));
        if (masterFd >= 0)
            ::close(masterFd);
        return false;
    }
    char name[128];
    if (ptsname_r(masterFd, name, sizeof name) != 0) {
        *error = QStringLiteral("no pseudo-terminal name");
        ::close(masterFd);
        return false;
    }
    const int slaveFd = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slaveFd < 0) {
        *error = QStringLiteral("cannot open %1").arg(QString::fromLocal8Bit(name));
        ::close(masterFd);
        return false;
    }
    // Raw: every byte passes unchanged in both directions, nothing echoes,
    // no byte raises a signal.
    termios raw{};
    tcgetattr(slaveFd, &raw);
    cfmakeraw(&raw);
    tcsetattr(slaveFd, TCSANOW, &raw);

    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(workDir);
    process.setChildProcessModifier([slaveFd] {
        // In the child, between fork and exec: the pty becomes the
        // controlling terminal and standard input and output.
        setsid();
        ioctl(slaveFd, TIOCSCTTY, 0);
        dup2(slaveFd, STDIN_FILENO);
        dup2(slaveFd, STDOUT_FILENO);
    });
    // Progress texts on the error output must not reach the stream.
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(5000)) {
        *error = process.errorString();
        ::close(slaveFd);
        ::close(masterFd);
        return false;
    }
    // The parent keeps the slaveFd open: when the program ends, what it wrote
    // last stays readable instead of being lost to the hang-up.
    slave = slaveFd;
    master = masterFd;
    fcntl(master, F_SETFL, fcntl(masterFd, F_GETFL) | O_NONBLOCK);
    readNotifier = new QSocketNotifier(master, QSocketNotifier::Read, this);
    connect(readNotifier, &QSocketNotifier::activated, this, &PtyTransfer::readMaster);
    writeNotifier = new QSocketNotifier(master, QSocketNotifier::Write, this);
    writeNotifier->setEnabled(false);
    connect(writeNotifier, &QSocketNotifier::activated, this, &PtyTransfer::writePending);
    return true;
}

void PtyTransfer::write(const QByteArray &data)
{
    if (master < 0)
        return;
    pending += data;
    writePending();
}

void PtyTransfer::writePending()
{
    while (master >= 0 && !pending.isEmpty()) {
        const ssize_t n = ::write(master, pending.constData(), size_t(pending.size()));
        if (n > 0) {
            pending.remove(0, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            pending.clear(); // the program is gone
        break;
    }
    const bool waiting = master >= 0 && !pending.isEmpty();
    if (writeNotifier)
        writeNotifier->setEnabled(waiting);
    if (backlog && !waiting)
        emit drained();
    backlog = waiting;
}

void PtyTransfer::setReading(bool on)
{
    reading = on;
    if (readNotifier)
        readNotifier->setEnabled(on);
}

void PtyTransfer::readMaster()
{
    char buf[ReadChunk];
    while (master >= 0 && reading) {
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n > 0) {
            emit output(QByteArray(buf, n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return;
        // EIO: the program closed its side. The exit comes through QProcess.
        if (readNotifier)
            readNotifier->setEnabled(false);
        return;
    }
}

void PtyTransfer::kill()
{
    if (process.state() != QProcess::NotRunning)
        process.kill();
}

void PtyTransfer::onFinished(int exitCode, QProcess::ExitStatus status)
{
    // The program's last bytes (the "OO" that ends a ZModem send) may still
    // be on their way through the pty: read for a moment longer.
    reading = true;
    if (readNotifier)
        readNotifier->setEnabled(true);
    QTimer::singleShot(DrainMs, this, [this, exitCode, status] {
        readMaster();
        closeMaster();
        emit finished(exitCode, status == QProcess::NormalExit);
    });
}

void PtyTransfer::closeMaster()
{
    delete readNotifier;
    readNotifier = nullptr;
    delete writeNotifier;
    writeNotifier = nullptr;
    for (int *fd : {&master, &slave}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
    pending.clear();
}

} // namespace trevant::demobbs
