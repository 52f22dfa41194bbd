// Showing articles on the browser page: a page once per arrival of data,
// the pure-text page as a page, and the browser side of the editor's
// preview.

#include "article/articleview.h"
#include "text/puretext.h"
#include "session/sessionstate.h"
#include "windowstub.h"

#include <gtest/gtest.h>

using namespace trevant;
using namespace trevant::test;

namespace {

struct View {
    TSessionState state;
    WindowStub window;
    TPureTextBuffer memo;
    TArticleView view{state, memo, window};
    QList<QByteArray> loaded;
    int addressCleared = 0;

    View()
    {
        state.AppPath = "/data/";
        view.LoadPage = [this](const QByteArray &html, const QString &) { loaded << html; };
        view.ClearAddress = [this] { ++addressCleared; };
    }
};

} // namespace

TEST(ArticleViewTest, OnePagePerArrivalOfData)
{
    View v;
    v.state.Downloading = true;
    v.memo.SetText("\x1b[1;32mgreen\x1b[m\n\r");
    v.view.btLoadFromMemoClick();
    ASSERT_EQ(v.loaded.size(), 1);
    EXPECT_TRUE(v.loaded[0].contains("<pre>"));
    EXPECT_TRUE(v.loaded[0].contains("/data/css/style.css"));
    EXPECT_TRUE(v.state.PageShown);
    EXPECT_FALSE(v.state.Downloading);
    EXPECT_TRUE(v.window.shownPages.isEmpty()); // the page is not switched

    // Asked again with no data in between: nothing is built.
    v.state.Downloading = true;
    v.view.ShowArticlePage("other text");
    EXPECT_EQ(v.loaded.size(), 1);
    EXPECT_FALSE(v.state.Downloading);
    // New data arrived (the watcher clears PageShown): built again, as HTML now.
    v.state.PageShown = false;
    v.state.HTMLArticle = true;
    v.view.ShowArticlePage("<table>");
    ASSERT_EQ(v.loaded.size(), 2);
    EXPECT_FALSE(v.loaded[1].contains("<pre>"));
    EXPECT_TRUE(v.loaded[1].contains("<table>"));
}

TEST(ArticleViewTest, Preview)
{
    View v;
    v.state.ReplaceRules = {{"[:smile:]", "<img src=%PATH%icon/smile.gif>"}};
    v.view.Preview("");
    EXPECT_TRUE(v.loaded.isEmpty());

    // Plain text is wrapped as a page, without "<pre>" and without the
    // article conversion; the rules and %PATH% are applied.
    v.view.Preview("hello [:smile:] \x1b[1;32m");
    ASSERT_EQ(v.loaded.size(), 1);
    const QByteArray &page = v.loaded[0];
    EXPECT_TRUE(page.startsWith("<HTML><HEAD>"));
    EXPECT_TRUE(page.contains("css/bbsback.jpg\">hello <img src=/data/icon/smile.gif> \x1b[1;32m</BODY>"));
    EXPECT_FALSE(page.contains("<pre>"));
    EXPECT_EQ(v.addressCleared, 1);
    EXPECT_EQ(v.window.page, pgHTML);
    EXPECT_TRUE(v.state.PageShown);

    // A text that is a page already goes as it is, after the rules; only
    // "<html>" and "<HTML>" count.
    v.view.Preview("<HTML><body>[:smile:]</body></HTML>");
    EXPECT_EQ(v.loaded.last(), "<HTML><body><img src=/data/icon/smile.gif></body></HTML>");
    v.view.Preview("<Html>x</Html>");
    EXPECT_TRUE(v.loaded.last().startsWith("<HTML><HEAD>"));
}

// Whether a page is preformatted is decided for each article: an HTML
// article shown before leaves nothing behind; what the download decided
// for its text holds for that text; a change of look builds the article
// shown again.
TEST(ArticleViewTest, HtmlOrPreformattedIsDecidedPerArticle)
{
    View v;
    v.state.HTMLTagList = {"<table"};
    v.state.HTMLArticle = true; // the article before was HTML
    v.memo.SetText("plain a<b");
    v.view.btLoadFromMemoClick();
    ASSERT_EQ(v.loaded.size(), 1);
    EXPECT_TRUE(v.loaded[0].contains("<pre>plain a&lt;b</pre>"));

    v.state.PageShown = false;
    v.memo.SetText("<table>x</table>");
    v.view.btLoadFromMemoClick();
    EXPECT_TRUE(v.loaded.last().contains("css/bbsback.jpg\"><table>x</table>"));

    v.state.PageShown = false;
    v.memo.SetText("plain, with <table> far below");
    v.memo.SetArticleKind(false);
    v.view.btLoadFromMemoClick();
    EXPECT_TRUE(v.loaded.last().contains("<pre>"));

    v.state.TerminalColours = true;
    v.view.Rebuild();
    ASSERT_EQ(v.loaded.size(), 4);
    EXPECT_TRUE(v.loaded.last().contains("<BODY class=terminal"));
    EXPECT_TRUE(v.loaded.last().contains("<pre>plain, with &lt;table&gt; far below</pre>"));
}
