#pragma once
// Showing articles on the browser page: the page for the present screen
// content is built at most once per arrival of new data (PageShown), from
// the captured text, the browser keywords and the replace rules of the
// session. Loading the page into the browser is the browser page's job,
// handed in as LoadPage.

#include "session/articledisplay.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace trevant {

struct TSessionState;
class TPureTextBuffer;
class TWindowActions;

class TArticleView : public TArticleDisplay
{
public:
    TArticleView(TSessionState &state, TPureTextBuffer &memo, TWindowActions &window);

    // Builds the page from a copy of the text and loads it, unless the page
    // of this screen has been shown already; in any case marks it shown and
    // ends a running download's capture. A doneStatus stays in status
    // panel 1 once the page has loaded (a download that fell short).
    void ShowArticlePage(QByteArray text, const QString &doneStatus = {}) override;
    // The pure-text page's text as an article page (the page is not
    // switched): as HTML when the whole-article download found it so, or
    // else when the text holds a browser keyword.
    void btLoadFromMemoClick();
    // Builds the article shown last again, in the look chosen now
    // (TerminalColours); nothing when no article has been shown.
    void Rebuild();
    // The title of the article shown last, for a file name ("" when none).
    QString ShownTitle() const { return shownTitle; }
    // The article shown last, as captured, and its page as built.
    QByteArray ShownText() const { return shownText; }
    QByteArray ShownPage() const { return shownPage; }
    // The browser side of the editor's preview: the editor's text (GBK,
    // lines joined with CR LF) wrapped as a page unless it is one already,
    // with the replace rules applied, shown on the browser page.
    void Preview(const QByteArray &editorText);

    // Loads a page (GBK bytes) into the browser, creating it if needed;
    // doneStatus, when given, replaces the browser's "Document Complete"
    // once the page has loaded.
    std::function<void(const QByteArray &html, const QString &doneStatus)> LoadPage;
    // Empties the browser's address box.
    std::function<void()> ClearAddress;

private:
    void build(const QByteArray &text, const QString &doneStatus);

    TSessionState &state;
    TPureTextBuffer &memo;
    TWindowActions &w;
    QByteArray shownText;  // the article shown last, as captured
    bool shownHtml = false;
    QString shownTitle;
    QByteArray shownPage;
};

} // namespace trevant
