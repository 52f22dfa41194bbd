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

#include "text/ansihtml.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

namespace trevant {

using TKeywordList = QList<QByteArray>;

// The data folder as the page needs it: GBK bytes, ending in "/", with
// the characters that would break an attribute value or a URL escaped.
QByteArray ArticleAppPath(const QString &appPath);

// Pages are made of text from strangers: whatever a later navigation
// turns on, no script may run on them.
inline constexpr char PageScriptPolicy[] =
    "<meta http-equiv='Content-Security-Policy' content=\"script-src 'none'; object-src 'none'\">";

// The frame up to the body's content (the meta tags declaring gb2312 and
// the script policy, the style sheet, the background picture); the page
// ends with ArticlePageEnd. In the terminal's colours the head also holds
// the look of the colour classes (ahead of the user's style sheet, which
// may restyle them) and the body is of class "terminal".
QByteArray ArticlePageHead(const QByteArray &appPath, bool terminalColours = false);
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
// content is wrapped in "<pre>" ... "</pre>". With terminalColours the
// colours convert with ConvertAnsiToTerminalHTML and the resets are left
// to it; everything else is the same.
TArticlePage BuildArticlePage(QByteArray text, const QByteArray &appPath,
                              const TReplaceRules &rules, bool htmlArticle,
                              bool terminalColours = false);

// The article's title from its header ("标  题: ..."), without escape
// sequences; empty when the text has none.
QString ArticleTitle(const QByteArray &text);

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

class TKeywordMatcher;

// The keyword test of IsHTMLArticle over a text that arrives in pieces:
// fed piece by piece, it answers as IsHTMLArticle on everything fed so
// far, also for a keyword or a GBK character cut by a piece's end.
class TKeywordScan
{
public:
    explicit TKeywordScan(const TKeywordList &keywords);
    ~TKeywordScan();
    TKeywordScan(TKeywordScan &&) noexcept;
    TKeywordScan &operator=(TKeywordScan &&) noexcept;

    bool Feed(QByteArrayView bytes);
    bool Found() const { return found; }
    const TKeywordList &Keywords() const { return keywords; }

private:
    TKeywordList keywords;
    std::unique_ptr<TKeywordMatcher> matcher;
    int node = 0;
    bool secondByte = false; // the next byte is the second of a GBK character
    bool found = false;
};

} // namespace trevant
