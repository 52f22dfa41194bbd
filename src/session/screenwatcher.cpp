#include "session/screenwatcher.h"

#include "session/bbsstate.h"
#include "session/sessionstate.h"
#include "session/windowactions.h"
#include "terminal/gbk.h"
#include "terminal/termscreen.h"

#include <QStringList>

#include <algorithm>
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
                               TPureTextBuffer &memo, TArticleDisplay &view)
    : state(state), w(window), memo(memo), view(view)
{
}

QString TScreenWatcher::LoadKeywords(const QString &appPath)
{
    TKeywordFileResult r = LoadScreenKeywords(appPath + KeywordFileName);
    Keywords = r.Keywords;
    return r.Message;
}

void CutMessageLine(QByteArray &block, qsizetype pos)
{
    // Back to the cursor's move to the top row, and the cursor save before it.
    qsizetype start = -1;
    for (qsizetype k = pos - 1; k >= 0; --k) {
        const char c = block[k];
        if (c == '\n' || c == '\r')
            break;
        const qsizetype move = block[k] == '\x1b' ? TPageJoin::TopRowMoveSize(QByteArrayView(block).sliced(k)) : 0;
        if (move > 0 && k + move <= pos) {
            start = k;
            break;
        }
    }
    if (start < 0) {
        // The line began in an earlier block: cut this block's part of it.
        if (QByteArrayView(block).first(pos).contains('\n'))
            return;
        start = 0;
    }
    if (start >= 2 && block[start - 2] == '\x1b' && block[start - 1] == '7')
        start -= 2;
    // On to the cursor's return, or the end of the row.
    qsizetype end = block.size();
    for (qsizetype k = pos; k < block.size(); ++k) {
        const char c = block[k];
        if (c == '\r' || c == '\n') {
            end = k;
            break;
        }
        if (c == '\x1b' && k + 1 < block.size() && block[k + 1] == '8') {
            end = k + 2;
            break;
        }
    }
    block.remove(start, end - start);
}

namespace {

// Where the status line holding the keyword starts, searched in what came
// before (tail) followed by the block; the keyword must end inside the
// block. -1 when there is none.
qsizetype statusStartIn(QByteArrayView tail, QByteArrayView block, QByteArrayView keyword,
                        bool leadIn)
{
    const QByteArray joined = tail.toByteArray() + block.toByteArray();
    const qsizetype at = joined.lastIndexOf(keyword);
    if (at < 0 || at + keyword.size() <= tail.size())
        return -1;
    return StatusLineStart(joined, at, leadIn);
}

} // namespace

bool TScreenWatcher::cutStatusLine(QByteArray &block, TScreenKey key, QByteArrayView bottomRow,
                                   bool leadIn)
{
    const QByteArrayView keyword = FindKeyword(bottomRow, Keywords[key]);
    if (keyword.isEmpty())
        return false;
    // The status line is the last thing a page writes; it, or the colours
    // before it, may have begun in what was captured before.
    const QByteArray tail = memo.Text().right(CutReach);
    const qsizetype start = statusStartIn(tail, block, keyword, leadIn);
    if (start < 0)
        return false;
    if (start >= tail.size()) {
        block.truncate(start - tail.size());
    } else {
        memo.Truncate(memo.Size() - tail.size() + start);
        block.clear();
    }
    return true;
}

qsizetype TScreenWatcher::statusLineAt(QByteArrayView block, TScreenKey key,
                                       QByteArrayView bottomRow, bool leadIn, qsizetype &back) const
{
    back = 0;
    const QByteArrayView keyword = FindKeyword(bottomRow, Keywords[key]);
    if (keyword.isEmpty())
        return -1;
    const qsizetype start = statusStartIn(rawTail, block, keyword, leadIn);
    if (start < 0)
        return -1;
    if (start >= rawTail.size())
        return start - rawTail.size();
    back = rawTail.size() - start;
    return 0;
}

void TScreenWatcher::appendCapture(QByteArrayView bytes)
{
    if (state.CaptureCut || bytes.isEmpty())
        return;
    const qsizetype room = state.CaptureLimit - state.CaptureText.size();
    if (bytes.size() <= room) {
        state.CaptureText.append(bytes);
        return;
    }
    // Whole lines only, up to the limit.
    QByteArrayView part = bytes.first(std::max<qsizetype>(0, room));
    const qsizetype lf = part.lastIndexOf('\n');
    state.CaptureText.append(lf < 0 ? QByteArrayView() : part.first(lf + 1));
    state.CaptureCut = true;
}

bool TScreenWatcher::captureDownload(QByteArrayView data, const TRecognition &r,
                                     const TScreenRows &rows)
{
    TScreenKey key = skMoreBelow;
    bool leadIn = false;
    if (!r.MoreBelow && r.ArticleEnd) {
        key = skArticleEnd;
        leadIn = true;
    }
    qsizetype back = 0;
    const qsizetype at = r.MoreBelow || r.ArticleEnd
                             ? statusLineAt(data, key, rows.Bottom, leadIn, back)
                             : -1;
    if (back > 0)
        state.CaptureText.chop(std::min(back, join.KeptTail()));
    if (at != 0)
        appendCapture(join.Take(at > 0 ? data.first(at) : data, state.CaptureText));
    rawTail = (rawTail + data.toByteArray()).right(CutReach);
    if (at < 0)
        return false;
    if (join.ClosePage())
        ++state.CapturedPages;
    return true;
}

void TScreenWatcher::followModes()
{
    if (state.CaptureStripped != capturedStripped) {
        capturedStripped = state.CaptureStripped;
        stripped.Reset();
    }
    if (joining && (!state.Downloading || joinedSerial != state.DownloadSerial)) {
        joining = false;
        join.Reset();
        rawTail.clear();
    }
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

namespace {

QString noticeText(uint8_t notices)
{
    QStringList parts;
    if (notices & 1)
        parts << QStringLiteral("新消息");
    if (notices & 2)
        parts << QStringLiteral("新信件");
    return parts.join(QLatin1Char(' '));
}

bool titledScreen(int s)
{
    return s == stMainMenu || s == stBoardGroups || s == stBoardList || s == stArticleList;
}

} // namespace

void TScreenWatcher::noticeArrivals(const TScreenRows &rows, bool message)
{
    const bool mail = !FindKeyword(rows.Bottom, Keywords[skMailBottom]).isEmpty()
                      || !FindKeyword(rows.Top, Keywords[skMailTop]).isEmpty();
    uint8_t arrived = 0;
    if (message && !messageOnScreen)
        arrived |= 1;
    messageOnScreen = message;
    // Mail is announced once; a menu or list whose title row no longer
    // says so has shown that it was read.
    if (mail && !mailAnnounced) {
        arrived |= 2;
        mailAnnounced = true;
    } else if (!mail && !message && titledScreen(state.BBSState)) {
        mailAnnounced = false;
    }
    if (arrived == 0)
        return;
    state.UnseenNotices |= arrived;
    w.ShowNotice(noticeText(state.UnseenNotices));
    if (arrived & 1)
        w.DesktopNotice(QStringLiteral("新消息"), gbk::decode(rows.Top.data(), rows.Top.size()).trimmed());
    else
        w.DesktopNotice(QStringLiteral("新信件"), QStringLiteral("您有新信件"));
}

void TScreenWatcher::NoticesSeen()
{
    if (state.UnseenNotices == 0)
        return;
    state.UnseenNotices = 0;
    w.ShowNotice({});
}

void TScreenWatcher::SessionClosed()
{
    // The state's name goes from the status bar; another text there (why
    // the session ended) stays.
    if (w.StatusText(2) == StateNames()[size_t(std::clamp<int>(state.BBSState, 0, StateCount - 1))])
        w.SetStatusText(2, StateNames()[stNone]);
    state.BBSState = stNone;
    state.NoticeKind = 0;
    state.PostWriterOpened = false;
    state.ScreenReady = false;
    state.AtArticleStart = false;
    messageOnScreen = false;
    mailAnnounced = false;
    stripped.Reset();
    join.Reset();
    joining = false;
    rawTail.clear();
}

void TScreenWatcher::TerminalAfterDataAvailable(const char *buffer, int len,
                                               const TTermScreen &screen)
{
    // D1, D2. A download reads every block, however small: a page may
    // arrive a byte at a time.
    const bool downloading = state.Downloading;
    if (len <= 2 && !downloading)
        return;
    state.PageShown = false;
    state.HoverRow = -1;
    if (len >= 5 && std::memcmp(buffer, "\x1b[4;1", 5) == 0)
        return;

    // The block is copied only when something below changes it.
    QByteArray block = QByteArray::fromRawData(buffer, len);
    // D3; a download's capture keeps every byte, zero bytes as spaces and
    // CRs as they are.
    if (downloading)
        block.replace('\0', ' ');
    else
        RepairZeroBytes(block);
    followModes();
    const int8_t before = state.BBSState;

    // D5
    TScreenRows rows{rowText(screen, 0), rowText(screen, 1), rowText(screen, screen.RowCount() - 2)};
    const QByteArrayView topRow = rows.Top;
    const bool message = !FindKeyword(rows.Top, Keywords[skMessage]).isEmpty();
    // During a download a message over the reader does not stop the
    // article: its line goes from the capture and the screen below it is
    // read as usual.
    const bool messageOver = downloading && message;
    if (messageOver) {
        const qsizetype at = block.lastIndexOf(FindKeyword(rows.Top, Keywords[skMessage]));
        if (at >= 0)
            CutMessageLine(block, at);
        rows.Top = {};
    }
    const TRecognition r = RecogniseScreen(
        rows, TScreenMemory{state.BBSState, state.NoticeKind, state.PostWriterOpened}, Keywords);
    state.NoticeKind = messageOver && r.Next.NoticeKind != 2 ? uint8_t(1) : r.Next.NoticeKind;
    state.PostWriterOpened = r.Next.PostWriterOpened;
    state.BBSState = r.Next.State;
    noticeArrivals(TScreenRows{topRow, rows.Second, rows.Bottom}, message);
    if (r.ShowTerminal)
        w.ShowPage(pgTerminal);
    if (r.Stopped) {
        if (r.OpenPostWriter)
            w.OpenPostWriter();
        // The BBS editor's screen is named, though the call ends here.
        if (state.BBSState == stPosting)
            w.SetStatusText(2, StateNames()[stPosting]);
        if (r.Notify)
            notify();
        return;
    }
    state.AtArticleStart = !FindKeyword(rows.Top, Keywords[skReading]).isEmpty();
    state.TopRow = topRow.toByteArray();

    // D6
    if (r.Notify || messageOver)
        notify();

    // D7
    if (!downloading && contains(block, "\x1b[H\x1b[")) {
        memo.Clear();
        stripped.Reset();
    }

    // D8
    w.SetStatusText(2, StateNames()[size_t(state.BBSState)]);

    // D9, with the reader's status line (a page's "more below", or the
    // bar under the article's end) kept out of every capture.
    bool pageIn = false;
    if (downloading) {
        if (!joining) {
            joining = true;
            joinedSerial = state.DownloadSerial;
            stripped.Reset();
            rawTail.clear();
            if (state.CaptureText.isEmpty())
                state.CaptureText = memo.Text();
            join.Start(state.CaptureText, before == stMoreBelow || before == stArticleEnd);
        }
        const QByteArrayView data(block.constData(), qsizetype(strnlen(block.constData(), size_t(block.size()))));
        pageIn = captureDownload(data, r, rows);
        // Told after this block's text: the message bears on the page drawn next.
        if (messageOver)
            join.MessageShown();
    } else {
        if (r.MoreBelow)
            pageIn = cutStatusLine(block, skMoreBelow, rows.Bottom, false);
        else if (r.ArticleEnd)
            pageIn = cutStatusLine(block, skArticleEnd, rows.Bottom, true);
        const QByteArrayView data(block.constData(), qsizetype(strnlen(block.constData(), size_t(block.size()))));
        if (state.CaptureStripped)
            memo.Append(stripped.Take(data));
        else
            memo.Append(data);
    }

    // D10
    if (state.BBSState == stArticleEnd && !downloading && w.ActivePage() == pgTerminal
        && memo.HasKeyword(state.HTMLTagList)) {
        state.HTMLArticle = true;
        view.ShowArticlePage(memo.Text());
        w.ShowPage(pgHTML);
    }

    // D11
    if (state.BBSState == stMoreBelow || state.BBSState == stArticleEnd)
        state.ScreenReady = state.ScreenReady || pageIn;
    else if (state.BBSState == stUnknown && (!downloading || join.PageStarted()))
        state.ScreenReady = true;
}

} // namespace trevant
