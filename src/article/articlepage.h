#pragma once
// The article page: a captured BBS article (GBK bytes with escape
// sequences) made into a complete HTML page, and the keyword test that
// decides whether an article is shown as HTML or as preformatted text.
//
// BuildArticlePage runs, in this order: for a page wrapped in "<pre>", the
// article's own "<", ">" and "&" written as entities (so that the text
// shows as it was written and no markup of the article takes effect); the
// fixed replacements (LF CR to CR LF; the resets ESC[0m, ESC[m and ESC[37m
// to "</font></i></b>"; the row-5 cursor move ESC[5;1H to "<hr>"; each with
// ReplaceAllUnlessTag, so one right after a ">" is dropped);
// ConvertAnsiToHTML; the replace rules; runs of LF collapsed to one, runs
// of "<p>" collapsed to one; then it wraps the text in the page frame. The
// tags the conversion and the rules produce are real tags. The frame names
// the style sheet and background picture by absolute path in the data
// folder, since a page loaded from memory has no location of its own.
//
// The data folder ("app path") is passed as GBK bytes with a trailing "/",
// as ArticleAppPath() makes it.

#include "article/ansihtml.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace trevant {

using TKeywordList = QList<QByteArray>;

// The data folder as the page needs it: GBK bytes, ending in "/", with
// the characters that would break an attribute value or a URL escaped.
QByteArray ArticleAppPath(const QString &appPath);

// The frame up to the body's content (the meta tag declaring gb2312, the
// style sheet, the background picture); the page ends with ArticlePageEnd.
QByteArray ArticlePageHead(const QByteArray &appPath);
inline constexpr char ArticlePageEnd[] = "</BODY></HTML>";

struct TArticlePage {
    QByteArray Html;
    // Empty when the page is complete; otherwise, for the status bar, why
    // the replace rules stopped short (the page then holds what they did).
    QString Status;
    // Pages come from text a BBS sent: an article shown as HTML keeps its
    // markup, but no script of it may run. The browser loads every built
    // page with JavaScript off.
    bool ScriptsAllowed = false;
};

// Turns the article text into the full page. Without htmlArticle the
// content is wrapped in "<pre>" ... "</pre>".
TArticlePage BuildArticlePage(QByteArray text, const QByteArray &appPath,
                              const TReplaceRules &rules, bool htmlArticle);

// The keyword list of HTMLAction.txt: one keyword per line, exactly as
// written (spaces included); lines end at CR LF, CR or LF.
TKeywordList ParseKeywordList(const QByteArray &fileBytes);
// A missing file gives an empty list.
TKeywordList LoadKeywordList(const QString &fileName);

// True when a keyword occurs in the text (a plain byte search), both
// lower-cased in ASCII only: A-Z become a-z, the two bytes of a GBK
// character stay as they are. Empty keywords never match. One pass over
// the text, however many keywords there are.
bool IsHTMLArticle(const QByteArray &text, const TKeywordList &keywords);

} // namespace trevant
