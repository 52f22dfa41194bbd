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
    connect(&m_process, &QProcess::finished, this, &PtyTransfer::onFinished);
}

PtyTransfer::~PtyTransfer()
{
    m_process.disconnect(this);
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(2000);
    }
    closeMaster();
}

bool PtyTransfer::running() const
{
    return m_process.state() != QProcess::NotRunning;
}

bool PtyTransfer::start(const QString &program, const QStringList &arguments,
                        const QString &workDir, QString *error)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        *error = QStringLiteral("no pseudo-terminal: %1").arg(qt_error_string(errno));
        if (master >= 0)
            ::close(master);
        return false;
    }
    char name[128];
    if (ptsname_r(master, name, sizeof name) != 0) {
        *error = QStringLiteral("no pseudo-terminal name");
        ::close(master);
        return false;
    }
    const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        *error = QStringLiteral("cannot open %1").arg(QString::fromLocal8Bit(name));
        ::close(master);
        return false;
    }
    // Raw: every byte passes unchanged in both directions, nothing echoes,
    // no byte raises a signal.
    termios raw{};
    tcgetattr(slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);

    m_process.setProgram(program);
    m_process.setArguments(arguments);
    m_process.setWorkingDirectory(workDir);
    m_process.setChildProcessModifier([slave] {
        // In the child, between fork and exec: the pty becomes the
        // controlling terminal and standard input and output.
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        dup2(slave, STDIN_FILENO);
        dup2(slave, STDOUT_FILENO);
    });
    // Progress texts on the error output must not reach the stream.
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.setStandardErrorFile(QProcess::nullDevice());
    m_process.start(QIODevice::ReadOnly);
    if (!m_process.waitForStarted(5000)) {
        *error = m_process.errorString();
        ::close(slave);
        ::close(master);
        return false;
    }
    // The parent keeps the slave open: when the program ends, what it wrote
    // last stays readable instead of being lost to the hang-up.
    m_slave = slave;
    m_master = master;
    fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
    m_readNotifier = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &PtyTransfer::readMaster);
    m_writeNotifier = new QSocketNotifier(m_master, QSocketNotifier::Write, this);
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &PtyTransfer::writePending);
    return true;
}

void PtyTransfer::write(const QByteArray &data)
{
    if (m_master < 0)
        return;
    m_pending += data;
    writePending();
}

void PtyTransfer::writePending()
{
    while (m_master >= 0 && !m_pending.isEmpty()) {
        const ssize_t n = ::write(m_master, m_pending.constData(), size_t(m_pending.size()));
        if (n > 0) {
            m_pending.remove(0, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            m_pending.clear(); // the program is gone
        break;
    }
    const bool waiting = m_master >= 0 && !m_pending.isEmpty();
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(waiting);
    if (m_backlog && !waiting)
        emit drained();
    m_backlog = waiting;
}

void PtyTransfer::setReading(bool on)
{
    m_reading = on;
    if (m_readNotifier)
        m_readNotifier->setEnabled(on);
}

void PtyTransfer::readMaster()
{
    char buf[ReadChunk];
    while (m_master >= 0 && m_reading) {
        const ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n > 0) {
            emit output(QByteArray(buf, n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return;
        // EIO: the program closed its side. The exit comes through QProcess.
        if (m_readNotifier)
            m_readNotifier->setEnabled(false);
        return;
    }
}

void PtyTransfer::kill()
{
    if (m_process.state() != QProcess::NotRunning)
        m_process.kill();
}

void PtyTransfer::onFinished(int exitCode, QProcess::ExitStatus status)
{
    // The program's last bytes (the "OO" that ends a ZModem send) may still
    // be on their way through the pty: read for a moment longer.
    m_reading = true;
    if (m_readNotifier)
        m_readNotifier->setEnabled(true);
    QTimer::singleShot(DrainMs, this, [this, exitCode, status] {
        readMaster();
        closeMaster();
        emit finished(exitCode, status == QProcess::NormalExit);
    });
}

void PtyTransfer::closeMaster()
{
    delete m_readNotifier;
    m_readNotifier = nullptr;
    delete m_writeNotifier;
    m_writeNotifier = nullptr;
    for (int *fd : {&m_master, &m_slave}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
    m_pending.clear();
}

} // namespace trevant::demobbs
