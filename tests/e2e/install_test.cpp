// The install, into a temporary DESTDIR as a package build does it: the
// program, its browser library, its data, the desktop entry that makes it the handler of
// telnet:// and ssh:// links, and its icons in the theme's sizes; then the
// installed program, which answers --help and --version and, run by a new
// user, fills that user's XDG data folder from the installed defaults.

#include "../telnet/tnhost.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace trevant::test;

namespace {

// key=value lines of the [Desktop Entry] group.
QMap<QString, QString> desktopEntry(const QString &file)
{
    QMap<QString, QString> keys;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return keys;
    for (const QString &line : QString::fromUtf8(f.readAll()).split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq > 0)
            keys.insert(line.left(eq), line.mid(eq + 1));
    }
    return keys;
}

} // namespace

TEST(InstallTest, IntoADestdir)
{
    QTemporaryDir dest;
    QProcess install;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DESTDIR", dest.path());
    install.setProcessEnvironment(env);
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start("cmake", {"--install", TREVANT_BUILD_DIR, "--prefix", "/usr"});
    ASSERT_TRUE(install.waitForFinished(60000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAll().constData();
    const QString usr = dest.path() + "/usr";

    // The program and its data.
    const QString program = usr + "/bin/trevant";
    EXPECT_TRUE(QFileInfo(program).isExecutable());
    for (const char *file : {"readme.txt", "Address.xml", "xterm.kbd", "css/style.css"})
        EXPECT_TRUE(QFile::exists(usr + "/share/trevant/" + file)) << file;
    // The browser page's library, in the program's own folder of the
    // libraries.
    QDirIterator webview(usr + "/lib", {"libtrevant_webview.so"}, QDir::Files, QDirIterator::Subdirectories);
    ASSERT_TRUE(webview.hasNext());
    EXPECT_TRUE(webview.next().endsWith("/trevant/libtrevant_webview.so"));

    // The desktop entry: valid, and the handler of both kinds of link.
    const QString entry = usr + "/share/applications/trevant.desktop";
    const QMap<QString, QString> keys = desktopEntry(entry);
    EXPECT_EQ(keys.value("Exec"), "trevant %u");
    EXPECT_EQ(keys.value("Icon"), "trevant");
    EXPECT_EQ(keys.value("MimeType"), "x-scheme-handler/telnet;x-scheme-handler/ssh;");
    const QString validate = QStandardPaths::findExecutable("desktop-file-validate");
    if (!validate.isEmpty()) {
        QProcess check;
        check.setProcessChannelMode(QProcess::MergedChannels);
        check.start(validate, {entry});
        ASSERT_TRUE(check.waitForFinished(10000));
        EXPECT_EQ(check.exitCode(), 0) << check.readAll().constData();
    }

    // Icons of every size, each as large as its folder says, and the SVG.
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QImage icon(QStringLiteral("%1/share/icons/hicolor/%2x%2/apps/trevant.png").arg(usr).arg(size));
        EXPECT_EQ(icon.size(), QSize(size, size)) << size;
    }
    QFile svg(usr + "/share/icons/hicolor/scalable/apps/trevant.svg");
    ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
    EXPECT_TRUE(svg.readAll().startsWith("<svg "));

    // The installed program answers on the terminal.
    for (const char *arg : {"--version", "--help"}) {
        QProcess p;
        p.start(program, {arg});
        ASSERT_TRUE(p.waitForFinished(20000));
        EXPECT_EQ(p.exitCode(), 0);
        EXPECT_TRUE(p.readAllStandardOutput().startsWith(arg == QString("--version") ? "trevant " : "Usage: trevant"));
    }

    // Run by a new user, it works in that user's XDG folders, filled from
    // the installed defaults; nothing is written beside the program.
    QTemporaryDir home;
    QProcess run;
    QProcessEnvironment userEnv = QProcessEnvironment::systemEnvironment();
    userEnv.insert("HOME", home.path());
    userEnv.insert("XDG_DATA_HOME", home.filePath("data"));
    userEnv.insert("XDG_CONFIG_HOME", home.filePath("config"));
    userEnv.insert("QT_QPA_PLATFORM", "offscreen");
    userEnv.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
    run.setProcessEnvironment(userEnv);
    run.start(program, {});
    ASSERT_TRUE(run.waitForStarted());
    const QString userData = home.filePath("data/Trevant/");
    EXPECT_TRUE(waitUntil([&] { return QFile::exists(userData + "css/style.css"); }, 20000));
    EXPECT_TRUE(QFile::exists(userData + "Address.xml"));
    run.terminate();
    run.waitForFinished(10000);
    EXPECT_FALSE(QFile::exists(usr + "/bin/Address.xml"));
}
