// The library, end to end: two articles downloaded whole from the
// demonstration BBS, the program started again, each found in the library
// by a two-character word of its body and opened on the browser page as
// it was built.

#include "app/trevant.h"
#include "eventwait.h"
#include "library/articlelibrary.h"
#include "library/libraryview.h"
#include "session/sessionstate.h"
#include "telnet/tnemulvt.h"
#include "terminal/gbk.h"
#include "webview/browserpage.h"
#include "demobbsprocess.h"
#include "windowprobe.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDirIterator>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

using namespace trevant;
using namespace trevant::test;

namespace {

// The deadline in milliseconds for each waitUntil here, covering the network, terminal and page
// steps.
constexpr int Patience = 20000;

QByteArray G(const char *utf8)
{
    return gbk::encode(QString::fromUtf8(utf8));
}

class LibraryJourney : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        // Settings, and through XDG_DATA_HOME the data folder, both live under the temporary home.
        // Both windows and the direct library check therefore see the same Library.db.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, home.filePath("config"));
        appPath = home.filePath("data") + "/Trevant";
        // The program's data files are copied into appPath, the folder where the library file is
        // later looked for.
        copyTree(TREVANT_SOURCE_DIR "/data", appPath);
        qputenv("XDG_DATA_HOME", home.filePath("data").toLocal8Bit());
        ASSERT_TRUE(demo.start());
        port = demo.port;
    }
    void TearDown() override
    {
        // The window is destroyed before the demo BBS stops.
        window.reset();
        demo.stop();
    }

    // A program name is prepended as the first argument, and the call waits until the window is
    // exposed so that key clicks reach a shown terminal.
    TTrevant &openWindow(QStringList args)
    {
        args.prepend("trevant");
        window = std::make_unique<TTrevant>(args);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return *window;
    }
    // The raw bytes of terminal row r, compared with GBK text built by G.
    QByteArray row(int r) const { return QByteArray(window->Terminal()->ReadLine(r)->text()); }
    bool waitState(int8_t s) const
    {
        return waitUntil([&] { return window->State().BBSState == s; }, Patience);
    }
    void key(Qt::Key k) const { QTest::keyClick(window->Terminal(), k); }
    void type(const char *ascii) const { QTest::keyClicks(window->Terminal(), ascii); }
    void download() const
    {
        // The download runs when the command triggers, and status section 1 is expected to report
        // completion at once.
        Command(*window, QString::fromUtf8("下载全文"))->trigger();
        EXPECT_TRUE(window->StatusText(1).startsWith(QString::fromUtf8("下载完成")))
            << window->StatusText(1).toStdString();
    }

    QTemporaryDir home;
    QString appPath;
    DemoBbs demo{home.filePath("bbs"), "60000"};
    int port = 0;
    std::unique_ptr<TTrevant> window;
};

} // namespace

TEST_F(LibraryJourney, TwoDownloadsFoundAfterARestartByATwoCharacterWord)
{
    openWindow({"-a", "127.0.0.1", "-p", QString::number(port)});
    // The account prompt may appear on row 3 or row 4.
    ASSERT_TRUE(waitUntil([&] { return row(3).contains(G("请输入帐号")) || row(4).contains(G("请输入帐号")); }, Patience));
    type("guest");
    key(Qt::Key_Return);
    ASSERT_TRUE(waitState(stMainMenu));
    // Each step only waits for the state to leave the main menu; reaching the board list is
    // checked after the loop.
    for (const char *step : {"E", "0"}) {
        type(step);
        key(Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return window->State().BBSState != stMainMenu; }, Patience));
    }
    ASSERT_TRUE(waitState(stBoardList));
    key(Qt::Key_Return);
    ASSERT_TRUE(waitState(stArticleList));
    // The long article, then the short one below it.
    key(Qt::Key_Home);
    // Home puts the '>' marker on row 3, which must hold the long article's title.
    ASSERT_TRUE(waitUntil([&] { return row(3).startsWith('>') && row(3).contains(G("【长文】")); }, Patience));
    download();
    // Left goes back to the article list, and Down moves the marker to row 4, the short article.
    key(Qt::Key_Left);
    ASSERT_TRUE(waitState(stArticleList));
    key(Qt::Key_Down);
    ASSERT_TRUE(waitUntil([&] { return row(4).startsWith('>'); }, Patience));
    download();
    // No library message may appear in the status text after the second download.
    EXPECT_FALSE(window->StatusText(1).contains(QString::fromUtf8("文库")));
    {
        // The library is opened directly in its own scope so that it is closed before the restart.
        // The joined fields serve only as the failure message if the count is not two.
        TArticleLibrary kept(appPath + "/Library.db");
        QStringList titles;
        for (const TLibraryHit &h : kept.Search(""))
            titles << h.Title + "|" + h.Author + "|" + h.Board + "|" + h.Date + "|" + QString::number(kept.Article(h.Id).Text.size());
        EXPECT_EQ(titles.size(), 2) << titles.join("\n").toStdString();
    }

    // Trevant again, on the same data folder, offline.
    window.reset();
    // With no address given, the second window starts offline on the same data folder.
    TTrevant &w = openWindow({});
    // The library opens on first use, not at start.
    EXPECT_EQ(w.findChild<TLibraryView *>(), nullptr);
    QStringList seen;
    // Opens the library view through its command and searches for word. It expects exactly one hit
    // whose first column contains title, then opens it and polls the page body until it shows
    // word.
    auto findAndOpen = [&](const char *word, const char *title) {
        Command(w, QString::fromUtf8("文库"))->trigger();
        auto *view = w.findChild<TLibraryView *>();
        ASSERT_TRUE(view && view->isVisible());
        view->searchBox->setText(QString::fromUtf8(word));
        QTest::keyClick(view->searchBox, Qt::Key_Return); // searches at once
        ASSERT_TRUE(waitUntil([&] { return view->results->topLevelItemCount() == 1; }, Patience))
            << word << " found " << view->results->topLevelItemCount();
        seen << view->results->topLevelItem(0)->text(0);
        EXPECT_TRUE(seen.last().contains(QString::fromUtf8(title))) << seen.last().toStdString();
        view->openButton->click();
        EXPECT_EQ(w.ActivePage(), pgHTML);
        QString body;
        // BrowserPage may still be null, and BodySource delivers its text through a callback. The
        // body is therefore fetched again on each poll.
        ASSERT_TRUE(waitUntil([&] {
            if (w.BrowserPage())
                w.BrowserPage()->BodySource([&](const QString &b) { body = b; });
            return body.contains(QString::fromUtf8(word));
        }, Patience)) << word;
    };
    findAndOpen("溪水", "【长文】");
    findAndOpen("很短", "短文");
    EXPECT_EQ(seen.size(), 2);
}
