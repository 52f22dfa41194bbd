#include "session/pagejoin.h"

#include "text/textops.h"

#include <utility>

namespace trevant {

namespace {

bool isParam(char c)
{
    return (c >= '0' && c <= '9') || c == ';' || c == '?';
}

// One escape sequence at the start of a text, as the join needs to know it.
struct TSeq {
    enum TKind { Incomplete, Motion, Home, Content } Kind = Content;
    qsizetype Size = 1;
    bool PageStart = false; // a cursor placement or a screen erase
};

TSeq readSeq(QByteArrayView s)
{
    TSeq q;
    if (s.size() < 2) {
        q.Kind = TSeq::Incomplete;
        return q;
    }
    const char c = s[1];
    if (c == '7' || c == '8' || c == 'D' || c == 'E' || c == 'M') {
        q.Kind = TSeq::Motion;
        q.Size = 2;
        return q;
    }
    if (c != '[')
        return q;
    qsizetype k = 2;
    while (k < s.size() && isParam(s[k]))
        ++k;
    if (k >= s.size()) {
        q.Kind = TSeq::Incomplete;
        return q;
    }
    const char final = s[k];
    q.Size = k + 1;
    switch (final) {
    case 'H':
    case 'f': {
        const QByteArrayView params = s.sliced(2, k - 2);
        const qsizetype semi = params.indexOf(';');
        const QByteArrayView row = semi < 0 ? params : params.first(semi);
        q.Kind = row.isEmpty() || row == "1" ? TSeq::Home : TSeq::Motion;
        q.PageStart = true;
        return q;
    }
    case 'J':
        q.Kind = TSeq::Motion;
        q.PageStart = true;
        return q;
    case 'A': case 'B': case 'C': case 'D': case 'E': case 'F': case 'G':
    case 'K': case 'd': case 'r': case 's': case 'u':
        q.Kind = TSeq::Motion;
        return q;
    default:
        q.Kind = TSeq::Content;
        q.Size = 1; // the ESC starts the text; what follows is read as text
        return q;
    }
}

} // namespace

QByteArray TPageJoin::LineKey(QByteArrayView line)
{
    QByteArray t = line.toByteArray();
    StripAnsi(t);
    t.replace('\r', "");
    t.replace('\n', "");
    return t.trimmed();
}

QByteArrayView TPageJoin::LastLine(QByteArrayView text)
{
    qsizetype end = text.size();
    while (end > 0 && (text[end - 1] == '\n' || text[end - 1] == '\r'))
        --end;
    const QByteArrayView body = text.first(end);
    const qsizetype lf = body.lastIndexOf('\n');
    return body.sliced(lf + 1);
}

qsizetype TPageJoin::TopRowMoveSize(QByteArrayView text)
{
    if (text.isEmpty() || text[0] != '\x1b')
        return 0;
    const TSeq q = readSeq(text);
    return q.Kind == TSeq::Home ? q.Size : 0;
}

void TPageJoin::Start(QByteArrayView captured, bool pageComplete)
{
    Reset();
    const qsizetype lf = captured.indexOf('\n');
    pageFirstKey = LineKey(lf < 0 ? captured : captured.first(lf));
    mode = pageComplete ? jmClosed : jmBody;
}

void TPageJoin::Reset()
{
    mode = jmBody;
    held.clear();
    firstLine.clear();
    redraw = false;
    dropLf = dropCr = false;
    messageOnPage = false;
    pageFirstKey.clear();
    keptTail = 0;
}

bool TPageJoin::ClosePage()
{
    const bool counted = mode != jmDropPage;
    mode = jmClosed;
    keptTail = 0;
    dropLf = dropCr = false;
    held.clear();
    firstLine.clear();
    return counted;
}

void TPageJoin::decideFirstLine(QByteArray &out, QByteArrayView captured)
{
    const QByteArray key = LineKey(firstLine);
    const bool shown = messageOnPage;
    messageOnPage = false;
    if (key == LineKey(LastLine(captured))) {
        // The usual join: the page repeats the line the last one ended on.
        // When the capture ends that line already, its line end goes too.
        if (captured.endsWith('\n') || captured.endsWith("\n\r")) {
            dropLf = true;
            dropCr = !firstLine.endsWith('\r');
        } else if (firstLine.endsWith('\r'))
            out.append('\r');
        pageFirstKey = key;
        mode = jmBody;
    } else if (shown && !key.isEmpty() && key == pageFirstKey) {
        mode = jmDropPage;
    } else {
        out.append(firstLine);
        pageFirstKey = key;
        mode = jmBody;
    }
    firstLine.clear();
}

QByteArray TPageJoin::Take(QByteArrayView block, QByteArrayView captured)
{
    QByteArray joined;
    QByteArrayView b = block;
    if (!held.isEmpty()) {
        joined = held + block.toByteArray();
        held.clear();
        b = joined;
    }
    QByteArray out;
    // A block read whole in Body adds to the run kept as it came.
    const bool wholeBody = mode == jmBody && b.data() == block.data() && !dropLf && !dropCr;
    const qsizetype keptBefore = keptTail;
    keptTail = 0;
    const qsizetype n = b.size();
    qsizetype i = 0;
    // Holds an unfinished sequence at i for the next block.
    auto holdRest = [&] {
        if (n - i <= MaxHeld) {
            held = b.sliced(i).toByteArray();
            i = n;
            return true;
        }
        return false;
    };
    while (i < n) {
        switch (mode) {
        case jmBody:
            // The line end of a repeated line: its LF, and a CR after it.
            if (dropLf) {
                dropLf = false;
                ++i;
                continue;
            }
            if (std::exchange(dropCr, false) && b[i] == '\r') {
                ++i;
                continue;
            }
            out.append(b.sliced(i));
            keptTail = n - i + (wholeBody ? keptBefore : 0);
            i = n;
            break;
        case jmDropPage:
            i = n;
            break;
        case jmClosed: {
            const char c = b[i];
            if (c == '\r' || c == '\n') {
                mode = jmHead;
                redraw = false;
                break;
            }
            if (c != '\x1b') {
                ++i;
                break;
            }
            const TSeq q = readSeq(b.sliced(i));
            if (q.Kind == TSeq::Incomplete && holdRest())
                break;
            if (q.PageStart) {
                mode = jmHead;
                redraw = false;
                break;
            }
            i += q.Size;
            break;
        }
        case jmHead: {
            const char c = b[i];
            if (c == '\r' || c == '\n' || c == '\b') {
                ++i;
                break;
            }
            if (c == '\x1b') {
                const TSeq q = readSeq(b.sliced(i));
                if (q.Kind == TSeq::Incomplete && holdRest())
                    break;
                if (q.Kind == TSeq::Motion || q.Kind == TSeq::Home) {
                    redraw = redraw || q.Kind == TSeq::Home;
                    i += q.Size;
                    break;
                }
            }
            // Text or a colour: the page's content begins.
            if (redraw) {
                mode = jmSkipLine;
                firstLine.clear();
            } else {
                mode = jmBody;
            }
            break;
        }
        case jmSkipLine: {
            // Up to the LF ending the line, unless the cursor goes home
            // first: then what was read was no line of the page (a message
            // drawn at the top, say) and the page starts over there.
            qsizetype j = i;
            bool home = false;
            while (j < n && b[j] != '\n') {
                if (b[j] == '\x1b') {
                    const TSeq q = readSeq(b.sliced(j));
                    if (q.Kind == TSeq::Incomplete)
                        break;
                    if (q.Kind == TSeq::Home) {
                        home = true;
                        break;
                    }
                    j += q.Size;
                    continue;
                }
                ++j;
            }
            if (home) {
                firstLine.clear();
                mode = jmHead;
                redraw = true;
                i = j;
                break;
            }
            firstLine.append(b.sliced(i, j - i));
            i = j;
            if (firstLine.size() > MaxLine) {
                out.append(firstLine);
                firstLine.clear();
                mode = jmBody;
                break;
            }
            if (i < n && b[i] == '\n') {
                decideFirstLine(out, captured);
                break;
            }
            // The block ended inside a sequence of the line.
            if (i < n && !holdRest()) {
                firstLine.append(b.sliced(i));
                i = n;
            }
            break;
        }
        }
    }
    return out;
}

} // namespace trevant
