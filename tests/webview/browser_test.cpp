// The browser page on the real web engine: a page from memory reaching a
// just-created browser, scripts off on such pages, the browser's events in
// the status bar, the history buttons, the address bar, view source,
// saving, and a page too large to hand over inline.

#include "session/sessionstate.h"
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

TEST(BrowserTest, ViewSourceShowsTheBodyMarkup)
{
    Page p;
    p.page.LoadPageIntoBrowser("<HTML><HEAD><title>head only</title></HEAD>"
                               "<BODY background=\"x.jpg\"><pre><font color=red>red</font></pre></BODY></HTML>");
    ASSERT_TRUE(waitFor([&] { return p.loaded(); }));
    QString shown, caption;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
            caption = d->windowTitle();
            if (auto *memo = d->findChild<QPlainTextEdit *>())
                shown = memo->toPlainText();
            d->close();
        }
    });
    poll.start(20);
    p.page.btSelectClick();
    ASSERT_TRUE(waitFor([&] { return !shown.isEmpty(); }));
    EXPECT_EQ(caption, QString::fromUtf8("HTML源码"));
    EXPECT_EQ(shown, "<body background=\"x.jpg\"><pre><font color=\"red\">red</font></pre></body>");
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

    // Saving an article page writes exactly its GBK bytes.
    const QString saved = p.dir.filePath("saved.htm");
    ASSERT_TRUE(p.page.SaveTo(saved));
    QFile f(saved);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), big);
    EXPECT_FALSE(p.page.SaveTo(p.dir.filePath("no/such/folder/x.htm")));
}
