// Screen recognition, capture and the whole-article download as the main
// window wires them: blocks from a scripted BBS reach the status bar and
// the pure-text page, and the tool button fetches a whole article onto the
// browser page.

#include "app/trevant.h"
#include "modal.h"
#include "article/bbsrig.h"
#include "article/download.h"
#include "article/puretextpage.h"
#include "telnet/tnemulvt.h"
#include "terminal/gbk.h"
#include "webview/browserpage.h"
#include "webview/webbrowserctl.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace trevant;
using namespace trevant::test;

namespace {

struct Window {
    QTemporaryDir settings;
    ScriptedBbs bbs;
    NumberedArticle article{60, 0};
    int page = 0;
    std::unique_ptr<TTrevant> w;

    Window()
    {
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
        bbs.OnKeys = [this](const QByteArray &keys) {
            for (char c : keys)
                if (c == 'C' || (c == ' ' && page > 0))
                    bbs.send(article.page(std::min(++page, article.pageCount())));
        };
        w = std::make_unique<TTrevant>(QStringList{"trevant", "-a", "127.0.0.1", "-p", bbs.port()});
        w->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        EXPECT_TRUE(waitUntil([this] { return w->StatusText(0) == "Connected"; }));
    }
};

} // namespace

TEST(BbsWindowTest, RecognitionAndCaptureReachTheWindow)
{
    Window t;
    TTrevant &w = *t.w;
    t.bbs.send("\x1b[H\x1b[J\x1b[1;33m\xD6\xF7\xD1\xA1\xB5\xA5\x1b[m\n\r"); // 主选单
    ASSERT_TRUE(waitUntil([&] { return w.StatusText(2) == QString::fromUtf8("主选单"); }));

    w.isPureText->setChecked(true);
    t.bbs.send("\x1b[32mplain\x1b[m");
    ASSERT_TRUE(waitUntil([&] { return w.PureTextPage().Buffer().Text().endsWith("plain"); }));
    w.ShowPage(pgText);
    EXPECT_EQ(w.PureTextPage().meBuffer->toPlainText(),
              QString::fromUtf8("\x1b[H\x1b[J\x1b[1;33m主选单\x1b[m\nplain"));

    // The session's end empties the page.
    ModalAnswerer answer;
    t.bbs.close();
    ASSERT_TRUE(waitUntil([&] { return w.StatusText(0) == "Disconnected"; }));
    EXPECT_EQ(w.PureTextPage().Buffer().Text(), "");
}

TEST(BbsWindowTest, DownloadButtonFetchesTheWholeArticle)
{
    Window t;
    TTrevant &w = *t.w;
    t.bbs.send("\x1b[H\x1b[J\xB0\xE6\xD6\xF7: SYSOP\n\r> 1 article"); // 版主
    ASSERT_TRUE(waitUntil([&] { return w.State().BBSState == stArticleList; }));

    w.btDownloadAll->click();
    EXPECT_EQ(w.StatusText(1), QStringLiteral("下载完成，共 %1 页").arg(t.article.pageCount()));
    EXPECT_EQ(w.PageSet->currentWidget(), w.HTMLTab);
    QList<int> all(60);
    std::iota(all.begin(), all.end(), 1);
    EXPECT_EQ(lineNumbers(w.PureTextPage().Buffer().Text()), all);

    // The browser shows the article, coloured, from the data folder.
    TWebBrowserCtl *browser = w.BrowserPage().WebBrowser1();
    ASSERT_TRUE(browser);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.StatusText(1) == "Document Complete"; }, 15000));
    QString body;
    w.BrowserPage().BodySource([&](const QString &b) { body = b; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !body.isEmpty(); }, 15000));
    EXPECT_TRUE(body.contains(QString::fromUtf8("第 001 行")));
    EXPECT_TRUE(body.contains(QString::fromUtf8("第 060 行")));
    EXPECT_TRUE(body.contains("<font color="));
}
