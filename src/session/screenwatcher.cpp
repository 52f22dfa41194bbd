#include "session/screenwatcher.h"

#include "article/articleview.h"
#include "session/bbsstate.h"
#include "session/sessionstate.h"
#include "session/windowactions.h"
#include "terminal/termscreen.h"

#include <cstring>

namespace trevant {

namespace {

bool isLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isParam(char c)
{
    return (c >= '0' && c <= '9') || c == ';' || c == '?';
}

bool isLeadIn(char c)
{
    return c == ' ' || c == '[' || c == '(';
}

QByteArrayView rowText(const TTermScreen &screen, int row)
{
    if (row < 0 || row >= screen.RowCount())
        return {};
    const char *t = screen.GetLines(row)->text();
    return QByteArrayView(t, qsizetype(std::strlen(t)));
}

bool contains(QByteArrayView text, QByteArrayView what)
{
    return text.size() >= what.size()
           && memmem(text.data(), size_t(text.size()), what.data(), size_t(what.size())) != nullptr;
}

// The part of the capture the cut may reach back into, when the status
// line's keyword arrives split over two blocks.
constexpr qsizetype CutReach = 256;

} // namespace

qsizetype StatusLineStart(QByteArrayView text, qsizetype pos, bool leadIn)
{
    qsizetype p = std::min(pos, text.size());
    for (bool moved = true; moved;) {
        moved = false;
        while (leadIn && p > 0 && isLeadIn(text[p - 1])) {
            --p;
            moved = true;
        }
        if (p >= 3 && isLetter(text[p - 1])) {
            qsizetype q = p - 2;
            while (q >= 0 && isParam(text[q]))
                --q;
            if (q >= 1 && text[q] == '[' && text[q - 1] == '\x1b') {
                p = q - 1;
                moved = true;
            }
        }
    }
    return p;
}

void RepairZeroBytes(QByteArray &block)
{
    const qsizetype len = block.size();
    const qsizetype zlen = qsizetype(strnlen(block.constData(), size_t(len)));
    if (!(len < 10 || zlen < len - 10))
        return;
    char *b = block.data();
    for (qsizetype i = 0; i <= len - 2; ++i) {
        if (b[i] == 0)
            b[i] = ' ';
        if (i >= 1 && b[i - 1] == '\r')
            b[i - 1] = ' ';
    }
}

TScreenWatcher::TScreenWatcher(TSessionState &state, TWindowActions &window,
                               TPureTextBuffer &memo, TArticleView &view)
    : state(state), w(window), memo(memo), view(view)
{
}

QString TScreenWatcher::LoadKeywords(const QString &appPath)
{
    TKeywordFileResult r = LoadScreenKeywords(appPath + KeywordFileName);
    Keywords = r.Keywords;
    return r.Message;
}

void TScreenWatcher::cutStatusLine(QByteArray &block, TScreenKey key, QByteArrayView bottomRow,
                                   bool leadIn)
{
    const QByteArrayView keyword = FindKeyword(bottomRow, Keywords[key]);
    if (keyword.isEmpty())
        return;
    // The status line is the last thing a page writes.
    const qsizetype at = block.lastIndexOf(keyword);
    if (at >= 0) {
        block.truncate(StatusLineStart(block, at, leadIn));
        return;
    }
    // The keyword may straddle the end of what was captured before.
    const QByteArray &dest = state.Downloading ? state.CaptureText : memo.Text();
    const QByteArray tail = dest.right(CutReach);
    const QByteArray joined = tail + block.left(keyword.size() - 1);
    const qsizetype j = joined.indexOf(keyword, std::max<qsizetype>(0, tail.size() - keyword.size() + 1));
    if (j < 0 || j >= tail.size())
        return;
    const qsizetype cut = dest.size() - tail.size() + StatusLineStart(joined, j, leadIn);
    if (state.Downloading)
        state.CaptureText.truncate(cut);
    else
        memo.Truncate(cut);
    block.clear();
}

void TScreenWatcher::notify()
{
    if (!w.WindowHidden())
        return;
    w.Beep();
    w.StartTrayAnimation();
    if (state.PopUpOnNotice)
        w.RestoreWindow();
}

void TScreenWatcher::TerminalAfterDataAvailable(const char *buffer, int len,
                                               const TTermScreen &screen)
{
    // D1, D2
    if (len <= 2)
        return;
    state.PageShown = false;
    state.HoverRow = -1;
    if (len >= 5 && std::memcmp(buffer, "\x1b[4;1", 5) == 0)
        return;

    // The block is copied only when something below changes it.
    QByteArray block = QByteArray::fromRawData(buffer, len);
    // D3
    RepairZeroBytes(block);

    // D4: the page after a "more below" screen starts by redrawing the
    // screen and repeating the previous page's last line; both are in the
    // capture already. A page that scrolls on instead keeps everything.
    if (state.Downloading && state.BBSState == stMoreBelow) {
        const qsizetype pair = block.indexOf("\n\r");
        if (pair > 0) {
            const QByteArrayView head = QByteArrayView(block).first(pair);
            if (head.contains("\x1b[H") || head.contains("\x1b[1;1H"))
                block.remove(0, pair);
        }
    }

    // D5
    const TScreenRows rows{rowText(screen, 0), rowText(screen, 1),
                           rowText(screen, screen.RowCount() - 2)};
    const TRecognition r = RecogniseScreen(
        rows, TScreenMemory{state.BBSState, state.NoticeKind, state.PostWriterOpened}, Keywords);
    state.NoticeKind = r.Next.NoticeKind;
    state.PostWriterOpened = r.Next.PostWriterOpened;
    if (r.ShowTerminal)
        w.ShowPage(pgTerminal);
    if (r.Stopped) {
        state.BBSState = r.Next.State;
        if (r.OpenPostWriter)
            w.OpenPostWriter();
        if (r.Notify)
            notify();
        return;
    }
    state.BBSState = r.Next.State;
    if (r.MoreBelow)
        cutStatusLine(block, skMoreBelow, rows.Bottom, false);
    // The reader's own status line under an article's last page stays out
    // of a downloaded article too.
    if (r.ArticleEnd && state.Downloading)
        cutStatusLine(block, skArticleEnd, rows.Bottom, true);

    // D6
    if (r.Notify)
        notify();

    // D7
    if (!state.Downloading && contains(block, "\x1b[H\x1b[")) {
        memo.Clear();
        stripped.Reset();
    }

    // D8
    w.SetStatusText(2, StateNames()[size_t(state.BBSState)]);

    // D9
    const QByteArrayView data(block.constData(), qsizetype(strnlen(block.constData(), size_t(block.size()))));
    if (state.Downloading) {
        if (state.CaptureText.isEmpty())
            state.CaptureText = memo.Text() + data.toByteArray();
        else
            state.CaptureText.append(data);
    } else if (state.CaptureStripped) {
        memo.Append(stripped.Take(data));
    } else {
        memo.Append(data);
    }

    // D10
    if (state.BBSState == stArticleEnd && !state.Downloading && w.ActivePage() == pgTerminal
        && memo.HasKeyword(state.HTMLTagList)) {
        state.HTMLArticle = true;
        view.ShowArticlePage(memo.Text());
        w.ShowPage(pgHTML);
    }

    // D11
    if (state.BBSState == stMoreBelow || state.BBSState == stArticleEnd
        || state.BBSState == stUnknown)
        state.ScreenReady = true;
}

} // namespace trevant
