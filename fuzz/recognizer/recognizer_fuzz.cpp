// Screen recognition and capture. The input's bytes reach a screen model
// block by block, as the terminal writes them, and after each block the
// screen watcher recognises the screen and captures the block, as the main
// window does; the watcher runs with a stand-in window, sometimes during a
// whole-article download, sometimes with a keyword file made from the
// input. Checked, from the promises in recognizer.h, screenwatcher.h and
// screenkeywords.h:
//  - recognition is a function of the rows, the keywords and what was known
//    before: the same call gives the same answer; a stopped call changes
//    only the notice and notifies (step 1) or opens the post writer once
//    (step 3); a notice once seen is never forgotten, and every later call
//    that goes on to the end notifies;
//  - the state is always one of the known codes, and the status bar shows
//    one of the states' texts;
//  - blocks of two bytes or less change nothing; the capture grows by at
//    most the block, up to its first zero byte (during a download also by
//    what the page join held back from blocks before), and never past its
//    limit;
//  - the zero-byte repair changes only zero bytes and CRs, into spaces; a
//    status line starts at or before its keyword;
//  - a keyword file is either read whole, every keyword non-empty, or
//    replaced by the built-in table with a reason.

#include "../common/fuzzinput.h"

#include "article/articleview.h"
#include "text/puretext.h"
#include "session/bbsstate.h"
#include "session/recognizer.h"
#include "session/screenkeywords.h"
#include "session/screenwatcher.h"
#include "session/sessionstate.h"
#include "terminal/termscreen.h"
#include "windowstub.h"

#include <algorithm>
#include <cstring>

using namespace trevant;
using namespace trevant::fuzz;

namespace {

QByteArrayView RowText(const TTermScreen &s, int row)
{
    const char *t = s.GetLines(row)->text();
    return QByteArrayView(t, qsizetype(std::strlen(t)));
}

void CheckKeywordFile(const QByteArray &file)
{
    const TKeywordFileResult r = ParseScreenKeywords(file);
    FUZZ_CHECK(r.UsedDefaults == !r.Message.isEmpty());
    for (const QList<QByteArray> &words : r.Keywords.Words) {
        FUZZ_CHECK(!words.isEmpty());
        for (const QByteArray &w : words)
            FUZZ_CHECK(!w.isEmpty());
    }
}

void CheckRecognition(const TScreenRows &rows, const TScreenMemory &before,
                      const TScreenKeywords &keywords)
{
    const TRecognition r = RecogniseScreen(rows, before, keywords);
    const TRecognition again = RecogniseScreen(rows, before, keywords);
    FUZZ_CHECK(r.Next == again.Next && r.Stopped == again.Stopped
               && r.ShowTerminal == again.ShowTerminal && r.OpenPostWriter == again.OpenPostWriter
               && r.MoreBelow == again.MoreBelow && r.ArticleEnd == again.ArticleEnd
               && r.Notify == again.Notify);
    FUZZ_CHECK(r.Next.State >= 0 && r.Next.State < StateCount);
    FUZZ_CHECK(r.Next.NoticeKind <= 2);
    if (before.NoticeKind != 0)
        FUZZ_CHECK(r.Next.NoticeKind != 0);
    if (r.ShowTerminal) {
        // Step 1: a message; nothing else happens but the notice.
        FUZZ_CHECK(r.Stopped && r.Next.NoticeKind == 1 && r.Next.State == before.State
                   && r.Next.PostWriterOpened == before.PostWriterOpened);
    } else if (r.Stopped) {
        // Step 3: the BBS editor; the post writer opens once per session.
        FUZZ_CHECK(r.Next.State == stPosting && r.Next.PostWriterOpened);
        FUZZ_CHECK(r.OpenPostWriter == !before.PostWriterOpened);
    } else {
        FUZZ_CHECK(!r.OpenPostWriter);
        FUZZ_CHECK(r.Notify == (r.Next.NoticeKind != 0));
        FUZZ_CHECK(r.Next.State != stNone && r.Next.State != stChatting
                   && r.Next.State != stSendingMsg);
    }
    // A stopped call goes no further; only the message of step 1 notifies.
    if (r.Stopped)
        FUZZ_CHECK(!r.MoreBelow && !r.ArticleEnd && r.Notify == r.ShowTerminal);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TFuzzInput in(data, size);
    TSessionState state;
    test::WindowStub window;
    TPureTextBuffer memo;
    TArticleView view(state, memo, window);
    int pages = 0;
    view.LoadPage = [&pages](const QByteArray &, const QString &) { ++pages; };
    TScreenWatcher watcher(state, window, memo, view);

    const unsigned flags = in.Byte();
    state.CaptureStripped = flags & 1;
    state.Downloading = flags & 2;
    state.HTMLTagList = {"<html>", "HTML"};
    window.hidden = flags & 4;
    if (flags & 8) {
        const QByteArray file = in.TakeData(size_t(in.Range(0, 200)));
        CheckKeywordFile(file);
        const TKeywordFileResult r = ParseScreenKeywords(file);
        watcher.Keywords = r.Keywords;
    }
    TTermScreen screen;
    if (flags & 16)
        screen.SetRowCount(in.Range(1, MaxRows));
    if (flags & 32)
        state.CaptureLimit = in.Range(0, 4096);

    while (!in.Empty()) {
        const unsigned op = in.Byte() % 8;
        if (op == 7) {
            state.Downloading = !state.Downloading;
            if (!state.Downloading)
                state.CaptureText.clear();
            continue;
        }
        const QByteArray block = in.TakeData(size_t(op < 4 ? in.Range(1, 64) : in.Range(1, 2048)));
        if (block.isEmpty())
            break;
        screen.WriteBuffer(block.constData(), block.size());

        // The recogniser on its own, on the rows the watcher reads.
        const TScreenRows rows{RowText(screen, 0),
                               RowText(screen, std::min(1, screen.RowCount() - 1)),
                               RowText(screen, std::max(0, screen.RowCount() - 2))};
        CheckRecognition(rows,
                         TScreenMemory{state.BBSState, state.NoticeKind, state.PostWriterOpened},
                         watcher.Keywords);

        // The repair and the status-line start on the block.
        QByteArray repaired = block;
        RepairZeroBytes(repaired);
        FUZZ_CHECK(repaired.size() == block.size());
        for (qsizetype i = 0; i < block.size(); ++i)
            if (repaired[i] != block[i])
                FUZZ_CHECK((block[i] == 0 || block[i] == '\r') && repaired[i] == ' ');
        const qsizetype pos = in.Range(0, int(block.size()));
        const qsizetype start = StatusLineStart(block, pos, in.Bool());
        FUZZ_CHECK(start >= 0 && start <= pos);

        // The watcher, as the window calls it.
        const qsizetype memoBefore = memo.Size();
        const qsizetype captureBefore = state.CaptureText.size();
        const bool wasDownloading = state.Downloading;
        const int8_t stateBefore = state.BBSState;
        watcher.TerminalAfterDataAvailable(block.constData(), int(block.size()), screen);
        FUZZ_CHECK(state.BBSState >= 0 && state.BBSState < StateCount);
        FUZZ_CHECK(state.NoticeKind <= 2);
        // The capture takes the repaired block, up to its first zero byte
        // left; stripped, it may also let out an escape sequence held back
        // at the end of the block before (at most 32 bytes) that the next
        // bytes showed to be text.
        const qsizetype grown = qsizetype(strnlen(repaired.constData(), size_t(repaired.size())));
        const qsizetype heldBack = state.CaptureStripped ? 32 : 0;
        if (block.size() <= 2) {
            FUZZ_CHECK(state.BBSState == stateBefore && memo.Size() == memoBefore
                       && state.CaptureText.size() == captureBefore);
            continue;
        }
        if (wasDownloading && state.Downloading) {
            FUZZ_CHECK(state.CaptureText.size()
                       <= std::max(captureBefore, memoBefore) + grown + TPageJoin::MaxLine
                              + TPageJoin::MaxHeld);
            FUZZ_CHECK(state.CaptureText.size() <= std::max(state.CaptureLimit, memoBefore));
        }
        else if (!wasDownloading)
            FUZZ_CHECK(memo.Size() <= memoBefore + grown + heldBack);
        FUZZ_CHECK(std::find(StateNames().begin(), StateNames().end(), window.status[2])
                   != StateNames().end());
    }
    return 0;
}
