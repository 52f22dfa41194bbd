#include "telnet/tnemulvt.h"

#include "terminal/gbk.h"

#include <QApplication>
#include <QClipboard>
#include <QMouseEvent>
#include <QScreen>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace trevant {

namespace {

int buttonOf(Qt::MouseButton b)
{
    switch (b) {
    case Qt::RightButton: return 1;
    case Qt::MiddleButton: return 2;
    default: return 0;
    }
}

TShiftState shiftOf(Qt::KeyboardModifiers m)
{
    TShiftState s = 0;
    if (m & Qt::ShiftModifier)
        s |= ssShift;
    if (m & Qt::AltModifier)
        s |= ssAlt;
    if (m & Qt::ControlModifier)
        s |= ssCtrl;
    return s;
}

} // namespace

TTnEmulVT::TTnEmulVT(QWidget *parent) : TEmulVT(parent), TelnetCnx(new TTnCnx(this))
{
    TelnetCnx->OnDataAvailable = [this](TTnCnx *, const char *b, int n) { TnCnxDataAvailable(b, n); };
    TelnetCnx->OnSessionConnected = [this](TTnCnx *, uint16_t e) { TnCnxSessionConnected(e); };
    TelnetCnx->OnSessionClosed = [this](TTnCnx *, uint16_t e) { TnCnxSessionClosed(e); };
    TelnetCnx->OnSendLoc = [this](TTnCnx *) {
        if (OnSendLoc)
            OnSendLoc(this);
    };
    TelnetCnx->OnTermType = [this](TTnCnx *) {
        if (OnTermType)
            OnTermType(this);
    };
    TelnetCnx->OnLocalEcho = [this](TTnCnx *) {
        if (OnLocalEcho)
            OnLocalEcho(this);
    };
    FrameTimer = new QTimer(this);
    FrameTimer->setSingleShot(true);
    FrameTimer->setTimerType(Qt::PreciseTimer);
    connect(FrameTimer, &QTimer::timeout, this, [this] {
        LastDataUpdate.start();
        UpdateScreen();
    });
    SetAutoCR(false);
    SetAutoLF(false);
    MonoChrome = false;
    GraphicDraw = false;
    SetCharZoom(1.0f);
    SetLineZoom(1.36f);
    SetLineHeight(12);
    // The host scrolls at the last row it was told of (NAWS), not at the
    // screen's own last row.
    GetScreen()->SetHostRows(TelnetCnx->WindowSize.y());
}

TTnEmulVT::~TTnEmulVT()
{
    // The connection goes first, so no event of it reaches a half-destroyed
    // control.
    TelnetCnx->OnDataAvailable = nullptr;
    TelnetCnx->OnSessionConnected = nullptr;
    TelnetCnx->OnSessionClosed = nullptr;
    delete TelnetCnx;
    TelnetCnx = nullptr;
}

// --- session

void TTnEmulVT::Connect()
{
    if (HostName.isEmpty())
        return;
    // Nothing a previous host set up (modes, region, literal mode, mouse
    // reports, a hidden cursor, half an escape sequence) reaches this one;
    // the default region ends at the last row the host is told of.
    GetScreen()->SetHostRows(TelnetCnx->WindowSize.y());
    ResetTerminal();
    TelnetCnx->Port = Port;
    TelnetCnx->Host = HostName;
    LeadPending = false;
    EchoPending = false;
    TelnetCnx->Connect();
    Display("Connecting to '" + HostName.toUtf8() + "'\r\n");
    setFocus();
}

void TTnEmulVT::ResetTerminal()
{
    MouseIsDown = false;
    SelectionMade = false;
    WordSelected = false;
    Selecting = false;
    TEmulVT::ResetTerminal();
}

void TTnEmulVT::Disconnect()
{
    TelnetCnx->Close();
}

bool TTnEmulVT::IsConnected() const
{
    return TelnetCnx && TelnetCnx->IsConnected();
}

int TTnEmulVT::Send(const char *buffer, int len)
{
    if (!IsConnected())
        return -1;
    // While a ZModem transfer owns the stream, typed keys and timed
    // commands would land inside its frames: they are dropped.
    if (TelnetCnx->ZModemMode() == smRZ || TelnetCnx->ZModemMode() == smTZ)
        return 0;
    const int sent = TelnetCnx->Send(buffer, len);
    if (sent > 0 && AfterSend)
        AfterSend(this);
    return sent;
}

int TTnEmulVT::SendStr(const QByteArray &str)
{
    return Send(str.constData(), int(str.size()));
}

void TTnEmulVT::RequestLocalEcho(bool on)
{
    if (on)
        TelnetCnx->DontOption(TnOptEcho);
    else
        TelnetCnx->DoOption(TnOptEcho);
}

void TTnEmulVT::Display(const QByteArray &str)
{
    if (!SystemEcho)
        return;
    WriteStr(str);
    UpdateScreen();
    update();
}

void TTnEmulVT::SetSingleCharPaint(bool on)
{
    if (SingleCharPaint == on)
        return;
    SingleCharPaint = on;
    update();
}

void TTnEmulVT::TriggerDataAvailable(const char *buffer, int len)
{
    if (OnDataAvailable) {
        int copy = len;
        OnDataAvailable(this, buffer, copy);
    }
}

void TTnEmulVT::TnCnxDataAvailable(const char *buffer, int len)
{
    TriggerDataAvailable(buffer, len);
    if (len <= 0)
        return;

    const auto *b = reinterpret_cast<const unsigned char *>(buffer);
    int i = 0;
    // While the echo of a typed Chinese character is awaited, the block is
    // walked pair by pair so that the echo is shown the moment it lands.
    while (EchoPending && i <= len - 1) {
        if (i < len - 1 && b[i] >= 0x80 && b[i + 1] >= 0x80) {
            WriteChar(b[i]);
            WriteChar(b[i + 1]);
            i += 2;
            if (!LeadPending && EchoPending) {
                UpdateScreen();
                repaint();
                EchoPending = false;
            }
        } else {
            WriteChar(b[i]);
            ++i;
        }
    }
    if (i < len)
        WriteBuffer(buffer + i, len - i);

    SetUrlRect(TPixRect{});
    SetIndicatorRect(TPixRect{});
    const bool allInvalid = GetScreen()->AllInvalid();
    if (len < 30 && !allInvalid && b[0] > 0xA0) {
        // The echo of a typed Chinese character: painted at once.
        UpdateScreen();
        repaint();
    } else {
        UpdateScreenForData();
    }
    if (AfterDataAvailable) {
        int n = len;
        AfterDataAvailable(this, buffer, n);
    }
    emit dataArrived(buffer, len);
}

int TTnEmulVT::FrameIntervalMs() const
{
    const QScreen *s = screen();
    const qreal hz = s ? s->refreshRate() : 0;
    return hz >= 20 && hz <= 500 ? int(1000 / hz) : 16;
}

void TTnEmulVT::UpdateScreenForData()
{
    if (FrameTimer->isActive())
        return; // the screen keeps collecting changes until the frame is due
    const qint64 since = LastDataUpdate.isValid() ? LastDataUpdate.elapsed() : INT_MAX;
    const int frame = FrameIntervalMs();
    if (since >= frame) {
        LastDataUpdate.start();
        UpdateScreen();
    } else {
        FrameTimer->start(int(frame - since));
    }
}

void TTnEmulVT::TnCnxSessionConnected(uint16_t error)
{
    if (error == 0) {
        Display("Connected\r\n");
    } else {
        Display(QByteArray("Connection failed: ") + SocketErrorText(error) + "\r\n");
        QApplication::beep();
    }
    Error = error;
    if (OnSessionConnected)
        OnSessionConnected(this);
    emit sessionConnected();
}

void TTnEmulVT::TnCnxSessionClosed(uint16_t error)
{
    Display("\r\n*** Server has closed ***\r\n");
    HideCaret();
    Error = error;
    if (OnSessionClosed)
        OnSessionClosed(this);
    emit sessionClosed();
}

// --- keys

void TTnEmulVT::SendKeyByte(unsigned char b)
{
    const char c = char(b);
    Send(&c, 1);
}

void TTnEmulVT::KeyPress(unsigned char &key)
{
    TCustomEmulVT::KeyPress(key);
    if (!IsConnected())
        return;
    // Typing goes back to the live screen.
    if (TopLine != 0) {
        SetTopLine(0);
        UpdateScreen();
    }
    if (UpperLock && key >= 'a' && key <= 'z')
        key &= ~0x20;
    if (key == 0)
        return;
    if (LocalEcho)
        WriteChar(key);
    if (key >= 0x80) {
        if (LeadPending) {
            // Both bytes of a Chinese character leave in one send.
            const char pair[2] = {char(HeldLead), char(key)};
            Send(pair, 2);
            LeadPending = false;
            EchoPending = true;
        } else {
            HeldLead = key;
            LeadPending = true;
        }
    } else {
        if (LeadPending) {
            SendKeyByte(HeldLead);
            LeadPending = false;
        }
        EchoPending = false;
        SendKeyByte(key);
    }
}

void TTnEmulVT::DoKeyBuffer(const char *buffer, int len)
{
    if (LocalEcho)
        WriteBuffer(buffer, len);
    if (IsConnected())
        Send(buffer, len);
}

// --- selection and links

TUrlMatch TTnEmulVT::SearchURL(int row, int col) const
{
    const TLine *line = ReadLine(row + TopLine);
    return trevant::SearchURL(line->Chars, GetCols(), col);
}

int TTnEmulVT::GetSelTextBuf(char *buffer, int bufSize) const
{
    if (bufSize <= 0)
        return 0;
    const QByteArray text = SelectionBytes(false);
    // The rows run together when there is no room left for a CR LF: a
    // separator goes in only while at least 4 bytes of room are left.
    int n = 0;
    for (qsizetype i = 0; i < text.size() && n < bufSize - 1; ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            if (bufSize - n >= 4) {
                buffer[n++] = '\r';
                buffer[n++] = '\n';
            }
            ++i;
            continue;
        }
        buffer[n++] = text[i];
    }
    buffer[n] = 0;
    return int(std::strlen(buffer));
}

QByteArray TTnEmulVT::GetSelText() const
{
    return SelectionBytes(false);
}

void TTnEmulVT::UnSelect()
{
    Selecting = false;
    MouseIsDown = false;
    SetSelection(TSelection{});
}

void TTnEmulVT::OfferPrimarySelection()
{
    PrimaryText = gbk::decode(SelectionBytes(true));
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (clipboard->supportsSelection())
        clipboard->setText(PrimaryText, QClipboard::Selection);
}

void TTnEmulVT::PastePrimary()
{
    if (!IsConnected())
        return;
    QClipboard *clipboard = QGuiApplication::clipboard();
    const QString text =
        clipboard->supportsSelection() ? clipboard->text(QClipboard::Selection) : PrimaryText;
    if (!text.isEmpty())
        SendStr(gbk::encode(text));
}

QRect TTnEmulVT::PixelsOf(const TPixRect &r) const
{
    // The drawn area may reach one row beyond the corners (upward drags
    // are moved to row bottoms), so the row above and below are included.
    const int rowH = DrawLineHeight(0);
    return QRect(QPoint(std::min(r.Left, r.Right), std::min(r.Top, r.Bottom) - rowH),
                 QPoint(std::max(r.Left, r.Right), std::max(r.Top, r.Bottom) + rowH));
}

void TTnEmulVT::SetUrlRect(const TPixRect &r)
{
    if (r == UrlRect || (r.Top == -1 && UrlRect.Top == -1))
        return;
    if (UrlRect.Top != -1) {
        update(PixelsOf(UrlRect));
        UrlRect = TPixRect{};
    }
    if (r.Top != -1) {
        UrlRect = r;
        update(PixelsOf(UrlRect));
    }
}

void TTnEmulVT::SetIndicatorRect(const TPixRect &cells)
{
    if (cells.Top == -1) {
        if (IndicatorRect.Top != -1) {
            update(PixelsOf(IndicatorRect));
            IndicatorRect = TPixRect{};
        }
        return;
    }
    const int y = LinePos[std::clamp(cells.Bottom, 0, MaxRows)] + TopMargin;
    const TPixRect line{CharPos[std::clamp(cells.Left, 0, MaxCells)] + LeftMargin, y,
                        CharPos[std::clamp(cells.Right, 0, MaxCells)] + LeftMargin, y};
    if (line == IndicatorRect)
        return;
    if (IndicatorRect.Top != -1)
        update(PixelsOf(IndicatorRect));
    IndicatorRect = line;
    update(PixelsOf(IndicatorRect));
}

// --- mouse

void TTnEmulVT::mousePressEvent(QMouseEvent *event)
{
    TCustomEmulVT::mousePressEvent(event);
    const QPoint p = event->position().toPoint();
    ClickPending = event->button() == Qt::LeftButton;
    ClickPoint = p;
    MouseDown(buttonOf(event->button()), shiftOf(event->modifiers()), p.x(), p.y());
}

void TTnEmulVT::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint p = event->position().toPoint();
    if (ClickPending && (p - ClickPoint).manhattanLength() >= QApplication::startDragDistance())
        ClickPending = false;
    // A drag stays within the control, as if the pointer were confined.
    const int x = MouseIsDown ? std::clamp(p.x(), 0, width() - 1) : p.x();
    const int y = MouseIsDown ? std::clamp(p.y(), 0, height() - 1) : p.y();
    MouseMove(shiftOf(event->modifiers()), x, y);
}

void TTnEmulVT::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint p = event->position().toPoint();
    const bool click = ClickPending && event->button() == Qt::LeftButton && rect().contains(p);
    ClickPending = false;
    // A click on a link opens the link (in MouseUp), and does nothing else.
    const bool onLink = ParseURL && OnLinkClick && UrlRect.Top > 0 && IsConnected();
    if (click && !onLink && OnClick)
        OnClick(this);
    MouseUp(buttonOf(event->button()), shiftOf(event->modifiers()), p.x(), p.y());
}

void TTnEmulVT::mouseDoubleClickEvent(QMouseEvent *event)
{
    const QPoint p = event->position().toPoint();
    const TShiftState shift = shiftOf(event->modifiers());
    const bool reporting = GetScreen()->MouseReport() && !(shift & ssShift);
    if (event->button() != Qt::LeftButton || !IsConnected() || reporting) {
        // Otherwise a second press like the first, but never a second click.
        mousePressEvent(event);
        ClickPending = false;
        return;
    }
    ClickPending = false;
    if (OnMouseDown)
        OnMouseDown(this, 0, shift, p.x(), p.y());
    // A double click selects the word under the pointer.
    const int row = PixelToScreenRow(p.y());
    SetSelection(WordAt(*GetScreen(), row, PixelToCol(p.x())));
    if (HasSelection()) {
        WordSelected = true;
        OfferPrimarySelection();
    }
}

void TTnEmulVT::enterEvent(QEnterEvent *event)
{
    TEmulVT::enterEvent(event);
    SetUrlRect(TPixRect{});
    SetIndicatorRect(TPixRect{});
    if (OnMouseEnter)
        OnMouseEnter(this);
}

void TTnEmulVT::leaveEvent(QEvent *event)
{
    TEmulVT::leaveEvent(event);
    SetUrlRect(TPixRect{});
    SetIndicatorRect(TPixRect{});
    if (OnMouseLeave)
        OnMouseLeave(this);
}

void TTnEmulVT::MouseDown(int button, TShiftState shift, int x, int y)
{
    if (OnMouseDown)
        OnMouseDown(this, button, shift, x, y);
    if (!IsConnected())
        return;
    if (GetScreen()->MouseReport() && !(shift & ssShift)) {
        // The host's alone: no click, no selection.
        ClickPending = false;
        XtermMouseDown(button, shift, x, y);
        return;
    }
    if (button == 1)
        return;
    if (button == 2) {
        PastePrimary();
        return;
    }
    MouseIsDown = true;
    SelectionMade = false;
    WordSelected = false;
    PressPoint = QPoint(x, y);
    DragMode = (shift & ssAlt) ? smBlock : SelectMode;
    SetSelection(TSelection{});
}

void TTnEmulVT::MouseMove(TShiftState shift, int x, int y)
{
    if (OnMouseMove)
        OnMouseMove(this, shift, x, y);
    if (!IsConnected())
        return;

    // A drag goes on when the pointer leaves the text area; hovering there,
    // in a margin on any side, finds no link (the margins map to the edge
    // cells) and takes down the one shown.
    const bool overText = GetTextRect().contains(x, y);
    if (ParseURL && !Selecting) {
        const int row = PixelToRow(y);
        const TUrlMatch m =
            overText && row < GetRows() ? SearchURL(row, PixelToCol(x)) : TUrlMatch{};
        if (m.found) {
            const int top = SnapPixelToRow(y);
            SetUrlRect(TPixRect{CharPos[m.StartCol] + LeftMargin, top,
                                CharPos[m.EndCol] + LeftMargin, top + DrawLineHeight(row)});
            if (OnLinkMoveIn)
                OnLinkMoveIn(this);
        } else if (UrlRect.Top != -1) {
            SetUrlRect(TPixRect{});
            if (OnLinkMoveOut)
                OnLinkMoveOut(this);
        }
    }

    if (!MouseIsDown)
        return;
    // Until the pointer has gone the drag distance the press is a click.
    if (!Selecting && (QPoint(x, y) - PressPoint).manhattanLength() < QApplication::startDragDistance())
        return;
    SetUrlRect(TPixRect{});
    SetIndicatorRect(TPixRect{});
    // The selection runs from the press point to the pointer: what is
    // highlighted is what a copy takes.
    Selecting = true;
    const TSelection sel = SelectionBetween(PressPoint, QPoint(x, y), DragMode);
    if (sel != GetSelection()) {
        SetSelection(sel);
        SelectionMade = true;
    }
}

void TTnEmulVT::MouseUp(int button, TShiftState shift, int x, int y)
{
    if (OnMouseUp)
        OnMouseUp(this, button, shift, x, y);
    if (!IsConnected())
        return;
    if (GetScreen()->MouseReport() && !Selecting && !(shift & ssShift)) {
        XtermMouseUp(button, shift, x, y);
        return;
    }
    if (button != 0)
        return;
    MouseIsDown = false;
    Selecting = false;

    if (WordSelected) {
        WordSelected = false;
        return;
    }
    if (SelectionMade) {
        // A drag that covered no cell selects nothing.
        SelectionMade = false;
        if (HasSelection())
            OfferPrimarySelection();
        else
            SetSelection(TSelection{});
        return;
    }

    // A click without a drag.
    SetSelection(TSelection{});
    if (ParseURL && OnLinkClick && UrlRect.Top > 0) {
        const TLine *line = ReadLine(PixelToRow(UrlRect.Top) + TopLine);
        const int c1 = PixelToCol(UrlRect.Left), c2 = PixelToCol(UrlRect.Right - 2);
        QByteArray link;
        for (int c = c1; c <= c2 && c < MaxCells; ++c)
            link.append(char(line->Chars[c]));
        if (!link.isEmpty())
            OnLinkClick(this, link);
    }
}

void TTnEmulVT::SendMouseReport(int code, TShiftState shift, int x, int y)
{
    int cb = 32 + code;
    if (shift & ssShift)
        cb += 4;
    if (shift & ssAlt)
        cb += 8;
    if (shift & ssCtrl)
        cb += 16;
    SendStr(QByteArray("\x1b[M") + char(cb) + char(33 + PixelToCol(x)) + char(33 + PixelToRow(y)));
}

void TTnEmulVT::XtermMouseDown(int button, TShiftState shift, int x, int y)
{
    static const int codes[3] = {0, 2, 1}; // left, right, middle
    SendMouseReport(codes[std::clamp(button, 0, 2)], shift, x, y);
}

void TTnEmulVT::XtermMouseUp(int, TShiftState shift, int x, int y)
{
    SendMouseReport(3, shift, x, y);
}

} // namespace trevant
