#pragma once
// Showing articles on the browser page: the page for the present screen
// content is built at most once per arrival of new data (PageShown), from
// the captured text, the browser keywords and the replace rules of the
// session. Loading the page into the browser is the browser page's job,
// handed in as LoadPage.

#include <QByteArray>

#include <functional>

namespace trevant {

struct TSessionState;
class TPureTextBuffer;
class TWindowActions;

class TArticleView
{
public:
    TArticleView(TSessionState &state, TPureTextBuffer &memo, TWindowActions &window);

    // Builds the page from a copy of the text and loads it, unless the page
    // of this screen has been shown already; in any case marks it shown and
    // ends a running download's capture.
    void ShowArticlePage(QByteArray text);
    // The pure-text page's text as an article page (the page is not switched).
    void btLoadFromMemoClick();
    // The browser side of the editor's preview: the editor's text (GBK,
    // lines joined with CR LF) wrapped as a page unless it is one already,
    // with the replace rules applied, shown on the browser page.
    void Preview(const QByteArray &editorText);

    // Loads a page (GBK bytes) into the browser, creating it if needed.
    std::function<void(const QByteArray &html)> LoadPage;
    // Empties the browser's address box.
    std::function<void()> ClearAddress;

private:
    TSessionState &state;
    TPureTextBuffer &memo;
    TWindowActions &w;
};

} // namespace trevant
