#pragma once
// A real OpenSSH server for tests: sshd on 127.0.0.1 at a free port, with
// a host key, an authorized client key and a configuration of its own in a
// temporary folder, logging in the current user by key and running the
// small BBS of ssh-bbs.sh as its forced command. Nothing of the machine's
// own SSH set-up is used or changed (as root, sshd needs its empty
// privilege-separation folder, /run/sshd, which is made when missing).
//
// available() is false, with why() saying why, where sshd cannot run;
// the tests then skip.

#include "tnhost.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <unistd.h>

namespace trevant::test {

inline QString freeLoopbackPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return QString::number(probe.serverPort());
}

// Makes an ed25519 key pair at path (and path.pub); false when ssh-keygen fails.
inline bool makeKey(const QString &path)
{
    QProcess keygen;
    keygen.start(QStringLiteral("ssh-keygen"),
                 {"-q", "-t", "ed25519", "-N", "", "-C", "trevant-test", "-f", path});
    return keygen.waitForFinished(10000) && keygen.exitCode() == 0;
}

class SshdHost
{
public:
    static constexpr const char *Sshd = "/usr/sbin/sshd";

    SshdHost()
    {
        if (!QFileInfo::exists(Sshd)) {
            whyNot = "sshd is not installed (openssh-server; scripts/setup.sh installs it)";
            return;
        }
        if (geteuid() == 0 && !QFileInfo::exists("/run/sshd") && !QDir().mkpath("/run/sshd")) {
            whyNot = "/run/sshd is missing and cannot be made";
            return;
        }
        if (!makeKey(path("hostkey")) || !makeKey(path("client"))) {
            whyNot = "ssh-keygen failed";
            return;
        }
        QFile::copy(path("client.pub"), path("authorized_keys"));
        for (int attempt = 0; attempt < 5 && !started(); ++attempt)
            start(freeLoopbackPort());
        if (!started())
            whyNot = "sshd did not start: " + QString::fromLocal8Bit(log);
    }

    ~SshdHost()
    {
        if (sshd.state() != QProcess::NotRunning) {
            sshd.terminate();
            if (!sshd.waitForFinished(3000))
                sshd.kill();
            sshd.waitForFinished(3000);
        }
    }

    bool available() const { return whyNot.isEmpty(); }
    QString why() const { return whyNot; }
    QString port() const { return portText; }
    QString path(const QString &name) const { return dir.filePath(name); }
    QString clientKey() const { return path("client"); }
    QString hostPublicKey() const { return path("hostkey.pub"); }
    // The login of the current user, as "user@127.0.0.1".
    static QString address()
    {
        return QString::fromLocal8Bit(qgetenv("USER").isEmpty() ? userName() : qgetenv("USER"))
               + "@127.0.0.1";
    }
    // A known_hosts line for this server's key (or another key file's).
    QByteArray knownHostsLine(const QString &publicKeyFile = QString()) const
    {
        QFile f(publicKeyFile.isEmpty() ? hostPublicKey() : publicKeyFile);
        f.open(QIODevice::ReadOnly);
        const QList<QByteArray> parts = f.readAll().trimmed().split(' ');
        return "[127.0.0.1]:" + portText.toLatin1() + " " + parts.value(0) + " " + parts.value(1)
               + "\n";
    }

private:
    static QByteArray userName()
    {
        QProcess id;
        id.start("id", {"-un"});
        id.waitForFinished(3000);
        return id.readAllStandardOutput().trimmed();
    }

    bool started() const { return !portText.isEmpty(); }

    void start(const QString &port)
    {
        QFile config(path("sshd_config"));
        config.open(QIODevice::WriteOnly | QIODevice::Truncate);
        config.write(QStringLiteral(
                         "ListenAddress 127.0.0.1\n"
                         "Port %1\n"
                         "HostKey %2\n"
                         "AuthorizedKeysFile %3\n"
                         "PidFile none\n"
                         "UsePAM no\n"
                         "StrictModes no\n"
                         "PasswordAuthentication no\n"
                         "KbdInteractiveAuthentication no\n"
                         "PermitRootLogin prohibit-password\n"
                         "ForceCommand %4\n"
                         "LogLevel ERROR\n")
                         .arg(port, path("hostkey"), path("authorized_keys"),
                              TREVANT_SOURCE_DIR "/tests/telnet/ssh-bbs.sh")
                         .toLocal8Bit());
        config.close();
        log.clear();
        sshd.setProcessChannelMode(QProcess::MergedChannels);
        sshd.start(Sshd, {"-D", "-e", "-f", path("sshd_config")});
        if (!sshd.waitForStarted(3000))
            return;
        const bool listening = waitUntil([&] {
            if (sshd.state() == QProcess::NotRunning)
                return true;
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, port.toUShort());
            return s.waitForConnected(100);
        }, 5000);
        log += sshd.readAll();
        if (listening && sshd.state() == QProcess::Running) {
            portText = port;
            return;
        }
        sshd.kill();
        sshd.waitForFinished(3000);
        log += sshd.readAll();
    }

    QTemporaryDir dir;
    QProcess sshd;
    QString portText;
    QString whyNot;
    QByteArray log;
};

} // namespace trevant::test
