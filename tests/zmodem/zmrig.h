#pragma once
// The ZModem rig for tests and the benchmark: busybox telnetd on a free
// loopback port running the rig's host program (tests/zmrig), which runs the
// host's sz or rz as its control file says, and a headless client: a real
// TTnCnx whose ZModem engine runs without windows.

#include "../telnet/tnhost.h"
#include "telnet/tncnx.h"
#include "zmodem/zpmodem.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <csignal>
#include <functional>
#include <fcntl.h>
#include <ftw.h>
#include <unistd.h>

namespace trevant::test {

// Writes a file whose name is raw bytes (GBK names are no valid UTF-8, so
// they cannot pass through QString).
inline bool writeRaw(const QByteArray &path, const QByteArray &data)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, data.constData(), size_t(data.size())) == data.size();
    ::close(fd);
    return ok;
}

inline QByteArray readRaw(const QByteArray &path, bool *found = nullptr)
{
    QByteArray data;
    const int fd = ::open(path.constData(), O_RDONLY);
    if (found)
        *found = fd >= 0;
    if (fd < 0)
        return data;
    char buf[65536];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0)
        data.append(buf, n);
    ::close(fd);
    return data;
}

inline QByteArray randomBytes(qsizetype n, quint32 seed)
{
    QByteArray data(n, Qt::Uninitialized);
    QRandomGenerator gen(seed);
    gen.fillRange(reinterpret_cast<quint32 *>(data.data()), n / 4);
    for (qsizetype i = n / 4 * 4; i < n; ++i)
        data[i] = char(gen.generate());
    return data;
}

// Whether something listens on 127.0.0.1:port (without connecting, which
// would start a host session).
inline bool listening(quint16 port)
{
    QFile tcp(QStringLiteral("/proc/net/tcp"));
    if (!tcp.open(QIODevice::ReadOnly))
        return false;
    const QByteArray local = "0100007F:" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray &line : tcp.readAll().split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() > 3 && f[1] == local && f[3] == "0A")
            return true;
    }
    return false;
}

// Removes a folder whose files may have names that are no UTF-8 (which
// QDir cannot name).
inline void removeTree(const QByteArray &path)
{
    nftw(path.constData(), [](const char *p, const struct stat *, int, FTW *) { return ::remove(p); },
         16, FTW_DEPTH | FTW_PHYS);
}

class ZmRig
{
public:
    ZmRig()
    {
        QDir state(dir.path());
        for (const char *sub : {"up", "logs", "results", "files"})
            state.mkpath(QString::fromLatin1(sub));
    }
    ~ZmRig()
    {
        stop();
        removeTree(QFile::encodeName(dir.path()));
    }
    ZmRig(const ZmRig &) = delete;
    ZmRig &operator=(const ZmRig &) = delete;

    // Starts telnetd; false with a reason in `error`.
    bool start(QString &error)
    {
        const QString busybox = QStandardPaths::findExecutable(QStringLiteral("busybox"));
        if (busybox.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("sz")).isEmpty()) {
            error = QStringLiteral("busybox-static and lrzsz are needed (scripts/setup.sh)");
            return false;
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ZMRIG_STATE"), dir.path());
        telnetd.setProcessEnvironment(env);
        telnetd.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        for (int attempt = 0; attempt < 5; ++attempt) {
            quint16 p;
            {
                QTcpServer probe;
                probe.listen(QHostAddress::LocalHost, 0);
                p = probe.serverPort();
            }
            telnetd.start(busybox, {"telnetd", "-F", "-b", "127.0.0.1:" + QString::number(p), "-f",
                                    "/dev/null", "-l", TREVANT_SOURCE_DIR "/tests/zmrig/zmrig_host.sh"});
            if (!telnetd.waitForStarted())
                break;
            if (waitUntil([&] { return listening(p) || telnetd.state() != QProcess::Running; }, 3000) &&
                telnetd.state() == QProcess::Running) {
                port = p;
                return true;
            }
            stop();
        }
        error = QStringLiteral("busybox telnetd did not start");
        return false;
    }

    // Stops telnetd and waits for the host sessions to finish writing
    // their logs, so that the state folder can go.
    void stop()
    {
        if (telnetd.state() != QProcess::NotRunning) {
            telnetd.kill();
            telnetd.waitForFinished();
        }
        waitUntil([this] { return openSessions() == 0; }, 3000);
    }

    int openSessions() const { return sessionPid() ? 1 : 0; }

    // The control file the host program reads at each new connection.
    void control(const QList<QByteArray> &lines)
    {
        QByteArray text = "dir " + QFile::encodeName(uploadDir()) + "\nidle 60\n";
        for (const QByteArray &l : lines)
            text += l + '\n';
        writeRaw(QFile::encodeName(dir.path() + QStringLiteral("/control")), text);
    }

    QString path() const { return dir.path(); }
    QString uploadDir() const { return dir.path() + QStringLiteral("/up"); }
    QString filesDir() const { return dir.path() + QStringLiteral("/files"); }
    QByteArray file(const QByteArray &name) const { return QFile::encodeName(filesDir()) + '/' + name; }

    // The host session still running (the shell running sz or rz); a
    // session killed outright never marks itself done, so it must be alive.
    pid_t sessionPid() const
    {
        const QStringList files = QDir(dir.path() + QStringLiteral("/results")).entryList({"session-*"});
        for (const QString &f : files) {
            const pid_t pid = f.mid(8).toInt();
            if (!f.endsWith(QStringLiteral(".done")) && !files.contains(f + QStringLiteral(".done")) &&
                QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)))
                return pid;
        }
        return 0;
    }

    // The children of a process.
    static QList<pid_t> children(pid_t pid)
    {
        QList<pid_t> list;
        QFile f(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
        if (f.open(QIODevice::ReadOnly))
            for (const QByteArray &p : f.readAll().simplified().split(' '))
                if (p.toInt() > 0)
                    list << p.toInt();
        return list;
    }

    quint16 port = 0;
    QProcess telnetd;

private:
    QTemporaryDir dir;
};

// A headless client: the connection, its engine without windows, the text
// the terminal would show, and the files an upload offers.
class ZmClient : public TZModemUi
{
public:
    explicit ZmClient(quint16 port)
    {
        cnx.ZModemUi = this;
        cnx.Host = QStringLiteral("127.0.0.1");
        cnx.Port = QString::number(port);
        cnx.OnDataAvailable = [this](TTnCnx *, const char *b, int n) { text.append(b, n); };
        cnx.OnSessionClosed = [this](TTnCnx *, uint16_t) { closed = true; };
    }

    std::unique_ptr<TZStatusView> CreateStatusView() override { return nullptr; }
    QStringList ChooseUploadFiles() override
    {
        ++chooserCalls;
        if (whileChoosing)
            whileChoosing(); // the user taking their time
        return uploads;
    }

    void TransferEnded(const QString &status, bool) override { ended << status; }

    TzpModem *engine() const { return cnx.ZModem(); }

    bool connect()
    {
        cnx.Connect();
        return waitUntil([this] { return cnx.IsConnected(); });
    }

    // Waits for the text after the last mark.
    bool waitText(const QByteArray &s, int timeoutMs = 20000)
    {
        return waitUntil([&] { return text.indexOf(s, mark) >= 0; }, timeoutMs);
    }

    // The session is usable: the prompt answers ping.
    bool ping()
    {
        if (!waitText("zmrig> "))
            return false;
        mark = text.size();
        cnx.SendStr("ping\r");
        return waitText("pong", 10000);
    }

    // The exit code the host reported for its sz or rz; -1 before.
    int hostRc() const
    {
        const qsizetype at = text.indexOf("ZMRIG-END ");
        if (at < 0)
            return -1;
        const qsizetype rc = text.indexOf("rc=", at);
        const qsizetype end = text.indexOf('\r', rc);
        return rc < 0 || end < 0 ? -1 : text.mid(rc + 3, end - rc - 3).toInt();
    }

    TTnCnx cnx;
    QByteArray text;
    qsizetype mark = 0;
    QStringList uploads;
    std::function<void()> whileChoosing;
    QStringList ended; // the end reports
    int chooserCalls = 0;
    bool closed = false;
};

} // namespace trevant::test
