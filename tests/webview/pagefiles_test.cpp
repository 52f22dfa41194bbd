// The private folder of large pages: the user's alone, the folders of
// ended runs removed at start, and the files removed when a signal ends
// the program.

#include "webview/pagefiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace trevant;

TEST(PageFilesTest, PrivateFolderAndStaleFolders)
{
    const QString mine = PrivatePageFolder();
    ASSERT_FALSE(mine.isEmpty());
    EXPECT_EQ(QFileInfo(mine).fileName(), QString::number(getpid()));
    EXPECT_EQ(QFile::permissions(mine) & 0x0077, 0);

    // A run that ended (no such process) leaves a folder; a running one
    // keeps its own.
    const QString root = QFileInfo(mine).path();
    const QString stale = root + "/999999999", running = root + QString("/%1").arg(getppid());
    ASSERT_TRUE(QDir().mkpath(stale));
    ASSERT_TRUE(QDir().mkpath(running));
    QFile(stale + "/page-x.html").open(QIODevice::WriteOnly);
    CleanStalePageFolders();
    EXPECT_FALSE(QFileInfo::exists(stale));
    EXPECT_TRUE(QFileInfo::exists(running));
    EXPECT_TRUE(QFileInfo::exists(mine));
    QDir(running).removeRecursively();
}

TEST(PageFilesTest, SignalsRemoveThePages)
{
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        int pipeFds[2];
        ASSERT_EQ(pipe(pipeFds), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // A run of its own: a page written, then the signal.
            std::signal(sig, SIG_DFL);
            const QString folder = PrivatePageFolder();
            const QString page = folder + "/page-1.html";
            QFile f(page);
            f.open(QIODevice::WriteOnly);
            f.write("page");
            f.close();
            RememberPageFile(page);
            const QByteArray name = QFile::encodeName(page) + '\n';
            [[maybe_unused]] auto n = write(pipeFds[1], name.constData(), size_t(name.size()));
            raise(sig);
            _exit(0); // not reached
        }
        close(pipeFds[1]);
        char buffer[4096] = {};
        ssize_t got = 0, r;
        while ((r = read(pipeFds[0], buffer + got, sizeof buffer - 1 - size_t(got))) > 0)
            got += r;
        close(pipeFds[0]);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), sig);
        const QString page = QFile::decodeName(QByteArray(buffer).trimmed());
        ASSERT_FALSE(page.isEmpty());
        EXPECT_FALSE(QFileInfo::exists(page));
        EXPECT_FALSE(QFileInfo::exists(QFileInfo(page).path()));
    }
}
