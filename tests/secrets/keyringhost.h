#pragma once
// A real desktop keyring for tests: a D-Bus session bus of the test's own
// and gnome-keyring-daemon on it, its login keyring unlocked with a known
// password, in a private home folder. The bus address goes into this
// process's environment before anything talks to D-Bus, so Qt's session
// bus (and with it QtKeychain) is this one. Both daemons end with the host.

#include "eventwait.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

namespace trevant::test {

class TKeyringHost
{
public:
    ~TKeyringHost() { stop(); }

    // False with the reason when a daemon would not start.
    bool start(QString *why)
    {
        if (!home.isValid())
            return fail(why, QStringLiteral("no temporary folder"));
        QDir(home.path()).mkpath(QStringLiteral("run"));
        QFile::setPermissions(home.filePath(QStringLiteral("run")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        bus.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!bus.waitForStarted())
            return fail(why, QStringLiteral("dbus-daemon did not start"));
        QByteArray out;
        waitUntil([&] {
            out += bus.readAllStandardOutput();
            return out.contains('\n') || bus.state() == QProcess::NotRunning;
        }, 20000);
        Address = out.left(out.indexOf('\n')).trimmed();
        if (Address.isEmpty())
            return fail(why, QStringLiteral("dbus-daemon gave no address"));
        qputenv("DBUS_SESSION_BUS_ADDRESS", Address);

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("run")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromLatin1(Address));
        keyring.setProcessEnvironment(env);
        keyring.start(QStringLiteral("gnome-keyring-daemon"),
                      {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                       QStringLiteral("--components=secrets")});
        if (!keyring.waitForStarted())
            return fail(why, QStringLiteral("gnome-keyring-daemon did not start"));
        keyring.write("test");
        keyring.closeWriteChannel();
        // Ready once the Secret Service's name is on the bus.
        const bool ready = waitUntil([&] {
            QProcess ask;
            ask.setProcessEnvironment(env);
            ask.start(QStringLiteral("dbus-send"),
                      {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                       QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/"),
                       QStringLiteral("org.freedesktop.DBus.NameHasOwner"),
                       QStringLiteral("string:org.freedesktop.secrets")});
            ask.waitForFinished(5000);
            return ask.readAllStandardOutput().contains("boolean true")
                || keyring.state() == QProcess::NotRunning;
        }, 20000);
        if (!ready || keyring.state() == QProcess::NotRunning)
            return fail(why, QStringLiteral("the keyring did not come up: ")
                                 + QString::fromLocal8Bit(keyring.readAllStandardError()));
        return true;
    }

    void stop()
    {
        for (QProcess *p : {&keyring, &bus}) {
            if (p->state() == QProcess::NotRunning)
                continue;
            p->terminate();
            if (!p->waitForFinished(10000))
                p->kill();
            p->waitForFinished();
        }
    }

    // Where the keyring keeps its files.
    QString KeyringFolder() const { return home.filePath(QStringLiteral("data/keyrings")); }

    QByteArray Address;

private:
    static bool fail(QString *why, const QString &text)
    {
        if (why)
            *why = text;
        return false;
    }

    QTemporaryDir home;
    QProcess bus, keyring;
};

} // namespace trevant::test
