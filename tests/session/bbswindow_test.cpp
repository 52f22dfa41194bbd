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
#include "windowprobe.h"

#include <gtest/gtest.h>

#include <numeric>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace trevant;
using namespace trevant::test;

namespace {

QByteArray walkStep(const char *prefix)
{
    QDir dir(TREVANT_FIXTURES "/bbs-walk");
    QFile file(dir.filePath(dir.entryList({QString(prefix) + "-*.raw"}).value(0)));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << prefix;
    return file.readAll();
}

// The window connected to a BBS that answers Right and each space with the
// recorded walk's reader pages (steps 09-13).
struct Window {
    QTemporaryDir settings;
    ScriptedBbs bbs;
    QList<QByteArray> pages = {walkStep("09"), walkStep("10"), walkStep("11"), walkStep("12"),
                               walkStep("13")};
    std::unique_ptr<TTrevant> w;

    Window()
    {
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
        bbs.OnKeys = [this](const QByteArray &keys) {
            for (char c : keys)
                if ((c == 'C' || c == ' ') && !pages.isEmpty())
                    bbs.send(pages.takeFirst());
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

    Control<QCheckBox>(w, QString::fromUtf8("不记录ASCII控制符"))->setChecked(true);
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

// The recorded walk's article list (steps 07-08), then the download button:
// the five reader pages come one key each, and the browser page shows the
// whole article in its colours.
TEST(BbsWindowTest, DownloadButtonFetchesTheWholeArticle)
{
    Window t;
    TTrevant &w = *t.w;
    t.bbs.send(walkStep("07") + walkStep("08"));
    ASSERT_TRUE(waitUntil([&] { return w.State().BBSState == stArticleList; }));

    CommandButton(w, QString::fromUtf8("下载文章全文"))->click();
    EXPECT_TRUE(t.pages.isEmpty());
    EXPECT_EQ(w.StatusText(1), QStringLiteral("下载完成，共 5 页"));
    EXPECT_EQ(w.ActivePage(), pgHTML);
    QList<int> all(96);
    std::iota(all.begin(), all.end(), 1);
    EXPECT_EQ(lineNumbers(w.PureTextPage().Buffer().Text()), all);

    // The browser shows the article, coloured, from the data folder.
    TWebBrowserCtl *browser = w.BrowserPage()->WebBrowser1();
    ASSERT_TRUE(browser);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.StatusText(1) == "Document Complete"; }, 15000));
    QString body;
    w.BrowserPage()->BodySource([&](const QString &b) { body = b; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !body.isEmpty(); }, 15000));
    QList<int> shown;
    for (int n = 1; n <= 96; ++n)
        if (body.contains(QStringLiteral("第 %1 行").arg(n, 3, 10, QLatin1Char('0'))))
            shown << n;
    EXPECT_EQ(shown, all);
    EXPECT_FALSE(body.contains(QString::fromUtf8("下面还有喔")));
    // Line 001's verse is green, as the BBS showed it.
    // The lines in the BBS's colours.
    EXPECT_TRUE(body.contains(
        QString::fromUtf8("第 001 行：<font color=\"green\">欲穷千里目，更上一层楼。</font>")));
    EXPECT_TRUE(body.contains(
        QString::fromUtf8("第 003 行：<font color=\"blue\">举头望明月，低头思故乡。</font>")));
}

TEST(BbsWindowTest, PureTextFontIsKept)
{
    QTemporaryDir settings;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    {
        TTrevant w({"trevant"});
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        w.PureTextPage().SetTextFont("DejaVu Sans", 17);
        w.close();
    }
    TTrevant again({"trevant"});
    again.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&again));
    EXPECT_EQ(again.PureTextPage().FontSize(), 17);
    EXPECT_EQ(again.PureTextPage().FontName(), "DejaVu Sans");
    EXPECT_EQ(again.PureTextPage().meBuffer->font().pointSize(), 17);
}
