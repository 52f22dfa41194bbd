// The screen model and the escape interpreter. Two screens get the same
// input and the same operations: one through WriteBuffer in chunks of
// varying size, the other through WriteChar byte by byte. WriteBuffer
// promises to be the same as WriteChar for each byte, so after every
// operation the two must agree in every cell, attribute, mode and in the
// dirty region, and both must keep the model's invariants. Between chunks
// the screens are resized, their history changed, copied back, reset or
// moved, as the terminal control does.

#include "../common/fuzzinput.h"
#include "../common/screencheck.h"

#include "terminal/termscreen.h"

using namespace trevant;
using namespace trevant::fuzz;

namespace {

struct TScreenPair {
    TTermScreen chunked; // WriteBuffer
    TTermScreen bytewise; // WriteChar
    int sounds[2] = {}, beeps[2] = {}, cursorEvents[2] = {};

    TScreenPair()
    {
        chunked.OnBeep = [this](TTermScreen *) { ++beeps[0]; };
        bytewise.OnBeep = [this](TTermScreen *) { ++beeps[1]; };
        chunked.OnOverflowSound = [this](TTermScreen *) { ++sounds[0]; };
        bytewise.OnOverflowSound = [this](TTermScreen *) { ++sounds[1]; };
        chunked.OnCursorVisible = [this](TTermScreen *) { ++cursorEvents[0]; };
        bytewise.OnCursorVisible = [this](TTermScreen *) { ++cursorEvents[1]; };
    }

    template <typename F> void Both(F f)
    {
        f(chunked);
        f(bytewise);
    }

    // The screen rows after every operation, the history as well after
    // every 16th and at the end: a difference that enters the history
    // stays there until it is compared.
    void Check(const char *what, bool whole)
    {
        CheckScreen(chunked, whole);
        CheckScreen(bytewise, whole);
        CheckSameScreen(chunked, bytewise, what, whole);
        FUZZ_CHECK_MSG(beeps[0] == beeps[1] && sounds[0] == sounds[1]
                           && cursorEvents[0] == cursorEvents[1],
                       "%s: events", what);
    }
};

// Sizes worth more than their share: the edges of the grid.
int PickRows(TFuzzInput &in)
{
    static const int edges[] = {1, 2, 24, 25, MaxRows, 0, MaxRows + 1, -3};
    return in.Bool() ? edges[in.Range(0, 7)] : in.Range(1, MaxRows);
}

int PickCols(TFuzzInput &in)
{
    static const int edges[] = {1, 2, 79, 80, MaxCols};
    return in.Bool() ? edges[in.Range(0, 4)] : in.Range(1, MaxCols);
}

int PickBackRows(TFuzzInput &in)
{
    static const int edges[] = {0, 1, 2, 24, 25, 26, 50, 51};
    return in.Bool() ? edges[in.Range(0, 7)] : in.Range(0, 120);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TFuzzInput in(data, size);
    TScreenPair s;

    // Settings of the owner, as the terminal control and vtdump set them.
    const unsigned flags = in.Byte();
    s.Both([&](TTermScreen &t) {
        t.SetAutoLF(flags & 2);
        t.SetAutoCR(flags & 4);
        t.SetXlatOn(flags & 8);
        t.SetDefaultHighlight(flags & 16);
        t.SetOptions((flags >> 5) & 3);
        if (flags & 1)
            t.WriteStr("\x1b[?7l"); // no autowrap
    });
    if (flags & 0x80) {
        const int rows = PickRows(in), cols = PickCols(in), back = PickBackRows(in);
        s.Both([&](TTermScreen &t) {
            t.SetRowCount(rows);
            t.SetColCount(cols);
            t.SetBackRowCount(back);
        });
    }
    s.Check("settings", true);
    int ops = 0;

    while (!in.Empty()) {
        const unsigned op = in.Byte() % 24;
        const bool whole = ++ops % 16 == 0;
        if (op < 16) {
            // A chunk, mostly small, sometimes up to the connection's
            // largest block.
            const size_t n = op < 12 ? size_t(in.Range(1, 16)) : size_t(in.Range(1, 2048));
            const QByteArray chunk = in.TakeData(n);
            s.chunked.WriteBuffer(chunk.constData(), chunk.size());
            for (char c : chunk)
                s.bytewise.WriteChar(static_cast<unsigned char>(c));
            s.Check("after a chunk", whole);
            continue;
        }
        switch (op) {
        case 16: {
            const int rows = PickRows(in);
            s.Both([&](TTermScreen &t) { t.SetRowCount(rows); });
            break;
        }
        case 17: {
            const int back = PickBackRows(in);
            s.Both([&](TTermScreen &t) { t.SetBackRowCount(back); });
            break;
        }
        case 18: {
            const int cols = PickCols(in);
            // As the control's SetCols does.
            s.Both([&](TTermScreen &t) { t.SetColCount(cols); });
            break;
        }
        case 19:
            s.Both([](TTermScreen &t) { t.CopyScreenToBack(); });
            break;
        case 20: {
            const int host = in.Range(0, 60);
            s.Both([&](TTermScreen &t) { t.SetHostRows(host); });
            break;
        }
        case 21:
            switch (in.Range(0, 3)) {
            case 0: s.Both([](TTermScreen &t) { t.Reset(); }); break;
            case 1: s.Both([](TTermScreen &t) { t.ClearScreen(); }); break;
            case 2: s.Both([](TTermScreen &t) { t.InvClear(); }); break;
            case 3: s.Both([](TTermScreen &t) { t.ResetScrollRegion(); }); break;
            }
            break;
        case 22: {
            const int col = in.Range(-5, 140), row = in.Range(-5, 60);
            s.Both([&](TTermScreen &t) { t.GotoXY(col, row); });
            break;
        }
        case 23:
            switch (in.Range(0, 5)) {
            case 0: s.Both([](TTermScreen &t) { t.ScrollUp(); }); break;
            case 1: s.Both([](TTermScreen &t) { t.ScrollDown(); }); break;
            case 2: s.Both([](TTermScreen &t) { t.Eol(); }); break;
            case 3: s.Both([](TTermScreen &t) { t.Eop(); }); break;
            case 4: s.Both([](TTermScreen &t) { t.CursorDown(); }); break;
            case 5: s.Both([](TTermScreen &t) { t.BackSpace(); }); break;
            }
            break;
        }
        s.Check("after an operation", whole);
        // Reading back: the text from the cursor is the row's own cells.
        const QByteArray rest = s.chunked.ReadStr();
        FUZZ_CHECK(rest == s.bytewise.ReadStr());
        if (s.chunked.CursorCol() < s.chunked.ColCount())
            FUZZ_CHECK(rest.size() == s.chunked.ColCount() - s.chunked.CursorCol());
        else
            FUZZ_CHECK(rest.isEmpty());
    }
    s.Check("at the end", true);
    return 0;
}
