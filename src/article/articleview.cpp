#include "article/articleview.h"

#include "text/articlepage.h"
#include "text/puretext.h"
#include "session/sessionstate.h"
#include "session/windowactions.h"

#include <utility>

namespace trevant {

TArticleView::TArticleView(TSessionState &state, TPureTextBuffer &memo, TWindowActions &window)
    : state(state), memo(memo), w(window)
{
}

void TArticleView::build(const QByteArray &text, const QString &doneStatus)
{
    const TArticlePage page = BuildArticlePage(text, ArticleAppPath(state.AppPath),
                                               state.ReplaceRules, state.HTMLArticle,
                                               state.TerminalColours);
    // The replace rules stopped short: the page shows what they made.
    if (!page.Status.isEmpty())
        w.SetStatusText(1, page.Status);
    shownPage = page.Html;
    if (LoadPage)
        LoadPage(page.Html, doneStatus);
}

void TArticleView::ShowArticlePage(QByteArray text, const QString &doneStatus)
{
    if (!state.PageShown) {
        shownTitle = ArticleTitle(text);
        shownHtml = state.HTMLArticle;
        shownText = std::move(text);
        build(shownText, doneStatus);
    }
    state.PageShown = true;
    state.Downloading = false;
}

void TArticleView::Rebuild()
{
    if (shownText.isEmpty())
        return;
    const bool html = std::exchange(state.HTMLArticle, shownHtml);
    build(shownText, {});
    state.HTMLArticle = html;
}

void TArticleView::btLoadFromMemoClick()
{
    // Decided for this very text, not left over from another article.
    state.HTMLArticle = memo.ArticleKind().value_or(memo.HasKeyword(state.HTMLTagList));
    ShowArticlePage(memo.Text());
}

void TArticleView::Preview(const QByteArray &editorText)
{
    if (editorText.isEmpty())
        return;
    QByteArray page = editorText;
    const QByteArray appPath = ArticleAppPath(state.AppPath);
    if (!page.contains("<html>") && !page.contains("<HTML>"))
        page = ArticlePageHead(appPath) + page + ArticlePageEnd;
    if (ApplyReplaceRules(page, state.ReplaceRules, appPath) != TReplaceStatus::Done)
        w.SetStatusText(1, QStringLiteral("Replace rules stopped short on this text; "
                                          "the preview shows what they did."));
    if (ClearAddress)
        ClearAddress();
    // The editor's text is shown as it is, without the article conversion;
    // it counts as the page of the present screen all the same.
    state.PageShown = true;
    state.Downloading = false;
    w.ShowPage(pgHTML);
    shownText.clear();
    shownTitle.clear();
    if (LoadPage)
        LoadPage(page, {});
}

} // namespace trevant
