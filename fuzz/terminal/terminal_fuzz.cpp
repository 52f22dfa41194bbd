// The terminal control's data path, offscreen: a TTnEmulVT connected to a
// host on 127.0.0.1 receives the input's bytes in chunks of varying size
// through its telnet connection, while the mouse drags selections, hovers
// over links and clicks, keys and the wheel arrive, the control is resized,
// fitted to its size and zoomed, and its overlays are set. Checked after every step:
//  - the screen behind the control is exactly a screen model fed the same
//    bytes by WriteBuffer (resized alike), and keeps its invariants;
//  - every block reaches the screen before AfterDataAvailable, which gets
//    the block with a zero byte after it;
//  - a paint covers every pixel of the control;
//  - fitted to the window, the grid lies within the control, centred, and
//    the view stays within the history and the screen;
//  - link search at any cell gives a word around that cell within the row,
//    and a hover highlight surrounds the pointer that put it up;
//  - the selected text fits the screen.
// Telnet commands and ZModem headers have targets of their own: IAC bytes
// are doubled and "**" CAN broken up, so every byte is data.

#include "../common/fuzzinput.h"
#include "../common/loopback.h"
#include "../common/screencheck.h"

#include "terminal/searchurl.h"
#include "telnet/tnemulvt.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <cstdlib>
#include <cstring>
#include <memory>

using namespace trevant;
using namespace trevant::fuzz;

namespace {

// Made once and kept to the end of the process: destroying Qt objects
// after the application's own globals are gone crashes at exit.
TLoopbackHost *host = nullptr;

// The bytes as data on the wire: IAC doubled, no ZModem header.
QByteArray AsTelnetData(const QByteArray &bytes)
{
    QByteArray wire;
    wire.reserve(bytes.size() * 2);
    char last = 0;
    for (char c : bytes) {
        if (c == 0x18 && last == '*')
            c = 0x19;
        wire.append(c);
        if (c == '\xff')
            wire.append(c);
        last = c;
    }
    return wire;
}

class TRun
{
public:
    explicit TRun(TFuzzInput &in) : in(in)
    {
        Resize();
        const unsigned flags = in.Byte();
        term.ParseURL = !(flags & 1);
        term.SetAutoLF(flags & 2);
        term.SetAutoCR(flags & 4);
        term.SetXlat(flags & 8);
        term.SetDefaultHighlight(flags & 16);
        term.SetSelectMode(flags & 32 ? smLine : smBlock);
        term.SetFitToWindow(flags & 128);
        if (flags & 64) {
            term.SetRows(in.Range(1, MaxRows));
            term.SetCols(in.Range(1, MaxCols));
        }
        const int screens = in.Range(0, 3);
        term.SetBackRows(screens * in.Range(0, 60));
        term.SetHostName(QStringLiteral("127.0.0.1"));
        term.Port = host->Port();
        term.show();

        term.AfterDataAvailable = [this](TTnEmulVT *, const char *buffer, int &len) {
            FUZZ_CHECK(len >= 1 && buffer[len] == 0);
            const QByteArray block(buffer, len);
            reference.WriteBuffer(block.constData(), block.size());
            CheckSameScreen(*term.GetScreen(), reference, "after a block", false, false);
            delivered += len;
        };
        term.OnLinkClick = [](TTnEmulVT *, const QByteArray &link) {
            FUZZ_CHECK(!link.isEmpty() && link.size() <= MaxCells);
        };
    }

    ~TRun() { host->Drop(); }

    void Play()
    {
        term.Connect();
        // The connect resets the terminal: the model starts as it does.
        Mirror(true);
        CheckSameScreen(*term.GetScreen(), reference, "after connecting", true, false);
        auto *socket = term.TelnetCnx->findChild<QTcpSocket *>();
        FUZZ_CHECK(socket);
        FUZZ_CHECK_MSG(waitUntil([&] {
                           return term.IsConnected() && host->Select(socket->localPort());
                       }),
                       "no connection");

        int steps = 0;
        while (!in.Empty()) {
            Step(in.Byte() % 20);
            CheckScreen(*term.GetScreen(), false);
            CheckFit();
            if (++steps % 8 == 0)
                CheckSameScreen(*term.GetScreen(), reference, "after a step", true, false);
        }
        CheckPaint();
        CheckSameScreen(*term.GetScreen(), reference, "at the end", true, false);
        CheckScreen(*term.GetScreen(), true);
    }

private:
    // The model follows the control's size and settings.
    void Mirror(bool reset)
    {
        const TTermScreen &s = *term.GetScreen();
        reference.SetAutoLF(s.AutoLF());
        reference.SetAutoCR(s.AutoCR());
        reference.SetDefaultHighlight(s.DefaultHighlight());
        reference.SetOptions(s.Options());
        reference.SetRowCount(s.RowCount());
        reference.SetColCount(s.ColCount());
        reference.SetBackRowCount(s.BackRowCount());
        reference.SetHostRows(s.HostRows());
        if (reset) {
            // The translation a reset starts with; the host may change the
            // current one later.
            reference.SetXlatOn(s.XlatOnInitial());
            reference.Reset();
        }
    }

    void Send(const QByteArray &bytes)
    {
        if (bytes.isEmpty() || !term.IsConnected())
            return;
        const qint64 target = delivered + bytes.size();
        host->Send(AsTelnetData(bytes));
        FUZZ_CHECK_MSG(waitUntil([&] { return delivered >= target || !term.IsConnected(); }),
                       "the data did not arrive");
        FUZZ_CHECK(delivered == target);
    }

    void Resize()
    {
        const QPoint size = in.Point(0, 1100, 0, 720);
        term.resize(size.x(), size.y());
    }

    QPoint Point()
    {
        return in.Point(-20, term.width() + 20, -20, term.height() + 20);
    }

    Qt::KeyboardModifiers Modifiers()
    {
        static const Qt::KeyboardModifiers choices[] = {Qt::NoModifier, Qt::ShiftModifier,
                                                        Qt::ControlModifier, Qt::AltModifier};
        return choices[in.Range(0, 3)];
    }

    void Mouse(QEvent::Type type)
    {
        static const Qt::MouseButton buttons[] = {Qt::LeftButton, Qt::RightButton,
                                                  Qt::MiddleButton};
        const Qt::MouseButton button =
            type == QEvent::MouseMove ? Qt::NoButton : buttons[in.Range(0, 2)];
        // The buttons held: none after a release; on a move, the left one
        // (a drag) or none; else the one pressed.
        Qt::MouseButtons held = button;
        if (type == QEvent::MouseButtonRelease)
            held = Qt::NoButton;
        else if (type == QEvent::MouseMove)
            held = in.Bool() ? Qt::LeftButton : Qt::NoButton;
        const QPoint p = Point();
        const TPixRect hoverBefore = term.UrlRect;
        QMouseEvent e(type, p, term.mapToGlobal(p), button, held, Modifiers());
        QApplication::sendEvent(&term, &e);
        if (term.UrlRect != hoverBefore)
            CheckHover(p);
    }

    void Step(unsigned op)
    {
        switch (op) {
        case 0: case 1: case 2: case 3: case 4: case 5: case 6: case 7: {
            const int n = op < 5 ? in.Range(1, 24) : in.Range(1, 4000);
            Send(in.TakeData(size_t(n)));
            break;
        }
        case 8: Mouse(QEvent::MouseButtonPress); break;
        case 9: case 10: Mouse(QEvent::MouseMove); break;
        case 11: Mouse(QEvent::MouseButtonRelease); break;
        case 12:
            Resize();
            QCoreApplication::processEvents();
            Mirror(false);
            break;
        case 13:
            if (in.Bool())
                term.SetRows(in.Range(-2, MaxRows + 2));
            else
                term.SetCols(in.Range(-2, MaxCols + 2));
            Mirror(false);
            break;
        case 14: CheckPaint(); break;
        case 15: CheckLinks(); break;
        case 16: {
            const QByteArray text = term.GetSelText();
            FUZZ_CHECK(text.size() <= MaxRows * (MaxCells + 2));
            FUZZ_CHECK(!text.contains('\0'));
            break;
        }
        case 17: {
            static const int keys[] = {Qt::Key_PageUp, Qt::Key_PageDown, Qt::Key_Up, Qt::Key_Home,
                                       Qt::Key_A,      Qt::Key_Return,   Qt::Key_F5, Qt::Key_Tab};
            const int key = keys[in.Range(0, 7)];
            const Qt::KeyboardModifiers mods = Modifiers();
            const QString text = key == Qt::Key_A ? QStringLiteral("a") : QString();
            QKeyEvent press(QEvent::KeyPress, key, mods, text);
            QApplication::sendEvent(&term, &press);
            QKeyEvent release(QEvent::KeyRelease, key, mods);
            QApplication::sendEvent(&term, &release);
            break;
        }
        case 18: {
            const QPoint p = Point();
            const int notches = in.Range(-3, 3);
            QWheelEvent wheel(p, term.mapToGlobal(p), QPoint(), QPoint(0, notches * 120),
                              Qt::NoButton, Modifiers(), Qt::NoScrollPhase, false);
            QApplication::sendEvent(&term, &wheel);
            break;
        }
        case 19:
            switch (in.Range(0, 4)) {
            case 0: {
                const QPoint a = in.Point(-5, 900, -1, 700), b = in.Point(-5, 900, -5, 700);
                term.SetUrlRect(TPixRect{a.x(), a.y(), b.x(), b.y()});
                break;
            }
            case 1: {
                const QPoint a = in.Point(-5, 140, -1, 60), b = in.Point(-5, 140, -5, 60);
                term.SetIndicatorRect(TPixRect{a.x(), a.y(), b.x(), b.y()});
                break;
            }
            case 2: term.UnSelect(); break;
            case 3: term.UpdateScreen(); break;
            case 4: term.Zoom(in.Range(-1, 1)); break;
            }
            break;
        }
    }

    // Every pixel painted, whatever the size, overlays and dirty region.
    void CheckPaint()
    {
        QCoreApplication::processEvents();
        if (term.width() <= 0 || term.height() <= 0)
            return;
        QImage image(term.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        term.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        // Unpainted pixels keep alpha 0; the caret is drawn by inverting.
        const QImage alpha = image.convertToFormat(QImage::Format_Alpha8);
        const QByteArray opaque(alpha.width(), char(0xFF));
        const QRect caret = term.CaretRect();
        for (int y = 0; y < alpha.height(); ++y) {
            const char *row = reinterpret_cast<const char *>(alpha.constScanLine(y));
            if (std::memcmp(row, opaque.constData(), size_t(opaque.size())) == 0)
                continue;
            for (int x = 0; x < alpha.width(); ++x)
                if (uchar(row[x]) != 0xFF && !caret.contains(x, y))
                    FUZZ_CHECK_MSG(false, "pixel %d,%d of %dx%d not painted", x, y, term.width(),
                                   term.height());
        }
    }

    // Fitting to the window, the grid lies within the control, centred,
    // unless even the smallest cells are too big for it; the view stays
    // between the oldest history line and the live screen.
    void CheckFit()
    {
        FUZZ_CHECK(term.GetTopLine() >= term.GetScreen()->BackEnd()
                   && term.GetTopLine() <= std::max(0, term.GetRows() - term.VisibleRows()));
        if (!term.GetFitToWindow() || term.DrawCharWidth(0) <= TTnEmulVT::MinCellWidth)
            return;
        const QRect text = term.GetTextRect();
        FUZZ_CHECK_MSG(term.rect().contains(text), "text %d,%d %dx%d in %dx%d", text.x(), text.y(),
                       text.width(), text.height(), term.width(), term.height());
        FUZZ_CHECK(std::abs(text.left() - (term.width() - 1 - text.right())) <= 1);
    }

    // Link search at any cell of the shown rows: the row's own word.
    void CheckLinks()
    {
        const int row = in.Range(0, term.GetRows() - 1);
        const int col = in.Range(-1, term.GetCols());
        const TUrlMatch m = term.SearchURL(row, col);
        if (!m.found)
            return;
        FUZZ_CHECK(m.StartCol <= col && col < m.EndCol && m.EndCol <= term.GetCols());
    }

    // A highlight the pointer just put up surrounds the pointer.
    void CheckHover(QPoint p)
    {
        const TPixRect &r = term.UrlRect;
        if (r.Top == -1)
            return;
        FUZZ_CHECK(term.ParseURL);
        FUZZ_CHECK(r.Left < r.Right && r.Top < r.Bottom);
        FUZZ_CHECK(r.Left <= p.x() && p.x() <= r.Right && r.Top <= p.y() && p.y() <= r.Bottom);
    }

    TFuzzInput &in;
    TTnEmulVT term;
    TTermScreen reference;
    qint64 delivered = 0;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        static const auto runtime = ScratchFolder();
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime->path()));
    }
    new QApplication(*argc, *argv);
    host = new TLoopbackHost;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TFuzzInput in(data, size);
    TRun(in).Play();
    DeleteLaterObjects();
    return 0;
}
