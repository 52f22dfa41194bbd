// The browser page on the real web engine: a page from memory reaching a
// just-created browser, scripts off on such pages, the browser's events in
// the status bar, the history buttons, the address bar, view source,
// saving, and a page too large to hand over inline.

#include "text/articlepage.h"
#include "session/bbsstate.h"
#include "session/sessionstate.h"
#include "terminal/gbk.h"
#include "windowstub.h"
#include "webview/browserpage.h"
#include "webview/browserstatus.h"
#include "webview/webbrowserctl.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEngineSettings>
#include <QWebEngineScript>
#include <QFontInfo>
#include <QFileInfo>
#include <QPushButton>

#include <csignal>
#include <sys/resource.h>
#include <QToolButton>
#include <QWebEnginePage>

using namespace trevant;
using namespace trevant::test;

namespace {

bool waitFor(const std::function<bool()> &cond, int ms = 15000)
{
    return QTest::qWaitFor(cond, ms);
}

// The body's markup as the engine has it.
QString bodyText(TBrowserPage &page)
{
    QString text;
    bool done = false;
    page.BodySource([&](const QString &t) {
        text = t;
        done = true;
    });
    waitFor([&] { return done; });
    return text;
}

struct Page {
    TSessionState state;
    WindowStub window;
    TBrowserPage page{state, window};
    QTemporaryDir dir;
    Page()
    {
        state.AppPath = dir.path() + "/";
        page.resize(640, 480);
        page.show();
    }
    TWebBrowserCtl *browser() { return page.WebBrowser1(); }
    bool loaded() { return window.status[1] == DocumentCompleteText; }
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        QFile f(dir.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return f.fileName();
    }
};

} // namespace

TEST(BrowserStatusTest, ProgressText)
{
    EXPECT_FALSE(BrowserProgressText(10, 0));
    EXPECT_EQ(BrowserProgressText(250, 1000), "Downloading...:25% Finished");
    EXPECT_EQ(BrowserProgressText(100, 100), "Downloading...:100% Finished");
    EXPECT_EQ(BrowserProgressText(999, 1000), "Downloading...:99% Finished");
    EXPECT_EQ(BrowserProgressText(-5, 10), "Downloading...:-50% Finished"); // toward zero
    EXPECT_TRUE(BrowserProgressText(INT_MIN, -1)); // no trap
}

TEST(BrowserTest, FirstPageFromMemoryReachesANewBrowserWithScriptsOff)
{
    Page p;
    EXPECT_EQ(p.browser(), nullptr); // created on first use
    p.page.edAddress->setText("typed by the user");
    p.page.LoadPageIntoBrowser("<HTML><BODY><pre>\xC4\xE3\xBA\xC3 &lt;b&gt;</pre>"
                               "<script>document.body.append('ran')</script></BODY></HTML>");
    ASSERT_NE(p.browser(), nullptr);
    ASSERT_TRUE(waitFor([&] { return p.loaded(); }));
    const QString body = bodyText(p.page);
    EXPECT_TRUE(body.contains(QString::fromUtf8("<pre>你好 &lt;b&gt;</pre>"))) << body.toStdString();
    EXPECT_FALSE(body.contains("ran</body>"));
    EXPECT_EQ(p.page.edAddress->text(), "typed by the user");
    EXPECT_EQ(p.window.status[1], "Document Complete");

    // An empty page loads nothing and keeps the one shown.
    p.page.LoadPageIntoBrowser({});
    EXPECT_TRUE(bodyText(p.page).contains(QString::fromUtf8("你好")));
}

TEST(BrowserTest, EventsHistoryAndAddressBar)
{
    Page p;
    // Before the browser exists the commands do nothing.
    p.page.btBackwardClick();
    p.page.btSelectClick();
    EXPECT_EQ(p.browser(), nullptr);

    const QString one = p.writeFile("one.html", "<html><body><a href=two.html>two</a> one</body></html>");
    const QString two = p.writeFile("two.html", "<html><body>two<script>document.body.append('ran')</script></body></html>");
    p.page.edAddress->setText(QUrl::fromLocalFile(one).toString());
    QTest::keyClick(p.page.edAddress, Qt::Key_Return);
    ASSERT_NE(p.browser(), nullptr);
    ASSERT_TRUE(waitFor([&] { return p.loaded(); }));
    EXPECT_FALSE(p.page.btBackward->isEnabled());
    EXPECT_TRUE(p.window.shownPages.isEmpty()); // the page is not switched

    p.window.status[1].clear();
    p.browser()->Navigate(QUrl::fromLocalFile(two).toString());
    ASSERT_TRUE(waitFor([&] { return p.loaded(); }));
    // The address shown is the one the browser reports; pages reached by
    // address run their scripts.
    EXPECT_EQ(p.page.edAddress->text(), QUrl::fromLocalFile(two).toString());
    EXPECT_TRUE(bodyText(p.page).contains("ran"));
    ASSERT_TRUE(waitFor([&] { return p.page.btBackward->isEnabled(); }));
    EXPECT_FALSE(p.page.btForward->isEnabled());

    p.window.status[1].clear();
    p.page.btBackwardClick();
    ASSERT_TRUE(waitFor([&] { return p.page.btForward->isEnabled(); }));
    ASSERT_TRUE(waitFor([&] { return p.loaded(); }));
    ASSERT_TRUE(waitFor([&] { return p.page.edAddress->text() == QUrl::fromLocalFile(one).toString(); }));

    // The pointer over a link: its address goes to panel 2.
    QRect link;
    p.browser()->page()->runJavaScript(
        "var r = document.querySelector('a').getBoundingClientRect(); [r.left, r.top, r.width, r.height]",
        [&](const QVariant &v) {
            const QVariantList r = v.toList();
            if (r.size() == 4)
                link = QRect(r[0].toInt(), r[1].toInt(), r[2].toInt(), r[3].toInt());
        });
    ASSERT_TRUE(waitFor([&] { return link.isValid(); }));
    QWidget *view = p.browser()->focusProxy() ? p.browser()->focusProxy() : p.browser();
    int step = 0;
    EXPECT_TRUE(waitFor([&] {
        // Moves to and fro until the engine, started lazily, follows them.
        QTest::mouseMove(view, link.center() + QPoint(step++ % 2, 0));
        return p.window.status[2] == QUrl::fromLocalFile(two).toString();
    })) << p.window.status[2].toStdString();

    // Left in the address box: back to the terminal page.
    QTest::keyClick(p.page.edAddress, Qt::Key_Left);
    EXPECT_EQ(p.window.shownPages, QList<int>{pgTerminal});

    // Find reports its result.
    p.page.Find("one");
    ASSERT_TRUE(waitFor([&] { return p.window.status[1] == QString::fromUtf8("找到 1 处“one”"); }));
    p.page.Find("absent words");
    ASSERT_TRUE(waitFor([&] { return p.window.status[1].startsWith(QString::fromUtf8("找不到")); }));
}

TEST(BrowserTest, ViewSourceIsAWindowOfTheWholePage)
{
    Page p;
    const QByteArray html = "<HTML><HEAD><title>head too</title></HEAD>"
                            "<BODY background=\"x.jpg\"><pre><font color=red>\xBA\xEC</font></pre></BODY></HTML>";
    p.page.LoadPageIntoBrowser(html);
    ASSERT_TRUE(waitFor([&] { return p.loaded(); }));
    p.page.btSelectClick();
    ASSERT_TRUE(waitFor([&] { return p.page.SourceWindow() != nullptr; }));
    QWidget *window = p.page.SourceWindow();
    EXPECT_EQ(window->windowTitle(), QString::fromUtf8("HTML源码"));
    EXPECT_FALSE(window->isModal());
    auto *memo = window->findChild<QPlainTextEdit *>();
    ASSERT_NE(memo, nullptr);
    // The page as it was made, head and all, in a fixed-pitch font.
    EXPECT_TRUE(memo->toPlainText().endsWith(QString::fromUtf8(
        "<HTML><HEAD><title>head too</title></HEAD><BODY background=\"x.jpg\">"
        "<pre><font color=red>红</font></pre></BODY></HTML>")));
    EXPECT_EQ(memo->font().family(), "WenQuanYi Zen Hei Mono");
    EXPECT_GE(window->width(), 640);
    // A button closes it.
    QPushButton *close = nullptr;
    for (QPushButton *b : window->findChildren<QPushButton *>())
        if (b->accessibleName() == QString::fromUtf8("关闭"))
            close = b;
    ASSERT_NE(close, nullptr);
    close->click();
    EXPECT_TRUE(waitFor([&] { return p.page.SourceWindow() == nullptr; }));
}

TEST(BrowserTest, SaveAndLargePages)
{
    Page p;
    // A page of about 3 MB once percent-encoded still shows.
    QByteArray big = "<HTML><BODY><pre>";
    for (int i = 0; i < 60000; ++i)
        big += "\xB5\xDA " + QByteArray::number(i) + " \xD0\xD0\n";
    big += "end of page</pre></BODY></HTML>";
    p.page.LoadPageIntoBrowser(big);
    ASSERT_TRUE(waitFor([&] { return p.loaded(); }));
    EXPECT_TRUE(bodyText(p.page).contains("end of page"));
    // Its file is in a folder of the user's own.
    const QString file = p.browser()->url().toLocalFile();
    EXPECT_EQ(QFileInfo(QFileInfo(file).path()).permissions() & 0x0077, 0) << file.toStdString();

    // Saving a page made here writes exactly its GBK bytes (with the script
    // policy every such page carries).
    const QString saved = p.dir.filePath("saved.htm");
    ASSERT_TRUE(p.page.SaveTo(saved));
    EXPECT_EQ(p.window.status[1], QString::fromUtf8("已保存到 ") + saved);
    QFile f(saved);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), PageScriptPolicy + big);
    EXPECT_FALSE(p.page.SaveTo(p.dir.filePath("no/such/folder/x.htm")));
    EXPECT_TRUE(p.window.status[1].startsWith(QString::fromUtf8("无法保存")));
}

// Save after Back saves the page shown, not the newest one; Save offers
// the article's title as the file's name.
TEST(BrowserTest, SaveWritesThePageShown)
{
    Page p;
    const QByteArray first = "<HTML><BODY><pre>" + gbk::encode(QString::fromUtf8("标  题: 第一/篇")) + "\nold</pre></BODY></HTML>";
    const QByteArray second = "<HTML><BODY><pre>new</pre></BODY></HTML>";
    p.page.LoadPageIntoBrowser(first);
    ASSERT_TRUE(waitFor([&] { return p.loaded(); }));
    p.window.status[1].clear();
    p.page.LoadPageIntoBrowser(second);
    ASSERT_TRUE(waitFor([&] { return p.loaded(); }));
    ASSERT_TRUE(waitFor([&] { return p.page.btBackward->isEnabled(); }));
    p.window.status[1].clear();
    p.page.btBackwardClick();
    ASSERT_TRUE(waitFor([&] { return p.loaded(); }));
    ASSERT_TRUE(waitFor([&] { return bodyText(p.page).contains("old"); }));
    EXPECT_EQ(p.page.SuggestedFileName(), QString::fromUtf8("第一_篇.htm"));
    const QString saved = p.dir.filePath("back.htm");
    ASSERT_TRUE(p.page.SaveTo(saved));
    QFile f(saved);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), PageScriptPolicy + first);
}

// A web page is saved by the engine: the status bar says so when the file
// is there.
TEST(BrowserTest, SavingAWebPageReportsWhenWritten)
{
    Page p;
    const QString one = p.writeFile("one.html", "<html><head><title>One page</title></head><body>one</body></html>");
    p.page.OpenInBrowser(QUrl::fromLocalFile(one).toString());
    ASSERT_TRUE(waitFor([&] { return p.loaded(); }));
    EXPECT_EQ(p.page.SuggestedFileName(), "One page.htm");
    const QString saved = p.dir.filePath("web.htm");
    ASSERT_TRUE(p.page.SaveTo(saved));
    EXPECT_EQ(p.window.status[1], QString::fromUtf8("正在保存到 ") + saved + QString::fromUtf8("…"));
    ASSERT_TRUE(waitFor([&] { return p.window.status[1] == QString::fromUtf8("已保存到 ") + saved; }))
        << p.window.status[1].toStdString();
    EXPECT_TRUE(QFile::exists(saved));
}

// A large page whose file cannot be written says so.
TEST(BrowserTest, LargePageThatCannotBeWrittenSaysSo)
{
    Page p;
    p.page.LoadPageIntoBrowser("<HTML><BODY>small</BODY></HTML>");
    ASSERT_TRUE(waitFor([&] { return p.loaded(); }));
    // Files may not grow past 1 MB for a moment (the signal it sends is
    // ignored, so the write fails instead).
    struct rlimit before {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = before;
    small.rlim_cur = 1 << 20;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    p.page.LoadPageIntoBrowser("<HTML><BODY>" + QByteArray(3 << 20, 'x') + "</BODY></HTML>");
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_TRUE(p.window.status[1].startsWith(QString::fromUtf8("无法显示文章页面")))
        << p.window.status[1].toStdString();
}

// Pages from memory forbid scripts in themselves: a web page visited in
// between (which runs its scripts) and Back to the memory page run none
// of its scripts.
TEST(BrowserTest, MemoryPagesForbidScripts)
{
    Page p;
    p.page.LoadPageIntoBrowser("<HTML><BODY onload=\"document.title='onload ran'\">text"
                               "<script>document.title='script ran'</script></BODY></HTML>");
    ASSERT_TRUE(waitFor([&] { return p.loaded(); }));
    p.window.status[1].clear();
    const QString web = p.writeFile("web.html", "<html><body>web<script>document.title='web'</script></body></html>");
    p.browser()->Navigate(QUrl::fromLocalFile(web).toString());
    ASSERT_TRUE(waitFor([&] { return p.loaded(); }));
    ASSERT_TRUE(waitFor([&] { return p.browser()->title() == "web"; }));
    ASSERT_TRUE(waitFor([&] { return p.page.btBackward->isEnabled(); }));
    p.window.status[1].clear();
    p.page.btBackwardClick();
    ASSERT_TRUE(waitFor([&] { return p.loaded(); }));
    ASSERT_TRUE(waitFor([&] { return bodyText(p.page).contains("text"); }));
    QVariant title;
    p.browser()->page()->runJavaScript("document.title", QWebEngineScript::ApplicationWorld,
                                       [&](const QVariant &v) { title = v; });
    ASSERT_TRUE(waitFor([&] { return title.isValid(); }));
    EXPECT_FALSE(title.toString().contains("ran")) << title.toString().toStdString();
}

// The status texts: a download that fell short keeps its reason once the
// page has loaded; the BBS state comes back when the pointer leaves a link.
TEST(BrowserTest, StatusTextsThatStay)
{
    Page p;
    p.state.BBSState = stArticleList;
    p.page.LoadPageIntoBrowser("<HTML><BODY>part</BODY></HTML>", QString::fromUtf8("下载中断：原因"));
    ASSERT_TRUE(waitFor([&] { return p.window.status[1] == QString::fromUtf8("下载中断：原因"); }));
    emit p.browser()->page()->linkHovered("http://example.org/");
    EXPECT_EQ(p.window.status[2], "http://example.org/");
    emit p.browser()->page()->linkHovered("");
    EXPECT_EQ(p.window.status[2], QString::fromUtf8("文章列表"));
}

// Answers the engine gives while the page is being taken apart find
// nothing to report to.
TEST(BrowserTest, PendingAnswersAfterThePageIsGone)
{
    auto p = std::make_unique<Page>();
    p->page.LoadPageIntoBrowser("<HTML><BODY>find me</BODY></HTML>");
    ASSERT_TRUE(waitFor([&] { return p->loaded(); }));
    bool called = false;
    p->page.Find("find");
    p->page.BodySource([&](const QString &) { called = true; });
    p.reset();
    QTest::qWait(200);
    EXPECT_FALSE(called);
}
