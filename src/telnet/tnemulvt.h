#pragma once
// The terminal control joined to a telnet connection: connects, writes every
// received block into the screen and raises the after-data event, sends
// typed characters (the two bytes of a GBK character in one send) and key
// sequences, and handles the mouse: drag selection (running text, or a
// rectangle with Alt), link highlight and click, xterm mouse reports.
//
// A left press becomes a drag once the pointer has moved the platform's
// drag distance from it; until then it is a click. Only a click (not a drag,
// not the second press of a double click, not one on a link or reported to
// the host) raises OnClick.
//
// Invariants: a GBK lead byte typed on its own is held (LeadPending) until
// the next key, never sent alone unless an ASCII key follows; every
// received block reaches the screen before AfterDataAvailable is raised,
// and the buffer it is raised with is followed by a zero byte.

#include "terminal/searchurl.h"
#include "telnet/tncnx.h"
#include "terminal/emulvt.h"

#include <QElapsedTimer>
#include <QTimer>

#include <functional>
#include <memory>

namespace trevant {

class TTnEmulVT : public TEmulVT
{
    Q_OBJECT
public:
    explicit TTnEmulVT(QWidget *parent = nullptr);
    ~TTnEmulVT() override;

    // --- session
    void Connect();
    void Disconnect();
    bool IsConnected() const;
    int Send(const char *buffer, int len);
    int SendStr(const QByteArray &str);
    void SetHostName(const QString &name) { HostName = name; }
    bool GetLocalEcho() const { return TelnetCnx->LocalEcho; }
    void RequestLocalEcho(bool on);
    void Display(const QByteArray &str);
    void SetSingleCharPaint(bool on);
    QByteArray GetLocation() const { return TelnetCnx->Location; }
    void SetLocation(const QByteArray &loc) { TelnetCnx->Location = loc; }
    // The connection's end-of-record event (IAC EOR from the host).
    std::function<void(TTnCnx *)> GetOnEndOfRecord() const { return TelnetCnx->OnEndOfRecord; }
    void SetOnEndOfRecord(std::function<void(TTnCnx *)> handler)
    {
        TelnetCnx->OnEndOfRecord = std::move(handler);
    }

    void ResetTerminal() override;
    void DoKeyBuffer(const char *buffer, int len) override;
    void KeyPress(unsigned char &key) override;
    virtual void TriggerDataAvailable(const char *buffer, int len);

    // --- selection and links
    // The link under a window cell (row, col).
    TUrlMatch SearchURL(int row, int col) const;
    // The selected cells, unchanged, rows joined by CR LF; zero-terminated
    // within bufSize. Returns the number of bytes before the zero.
    int GetSelTextBuf(char *buffer, int bufSize) const;
    QByteArray GetSelText() const;
    void UnSelect();
    // Sends the X primary selection (or, where the platform has none, the
    // last selection made here) to the host, as a middle click does.
    void PastePrimary();
    void SetUrlRect(const TPixRect &r);
    void SetIndicatorRect(const TPixRect &cells);

    TTnCnx *TelnetCnx;
    uint16_t Error = 0;
    QString HostName;
    QString Port = QStringLiteral("telnet");
    bool UpperLock = false;
    bool LocalEcho = false; // this control's own echo of typed keys
    bool SystemEcho = false;
    bool LeadPending = false;
    unsigned char HeldLead = 0;
    bool EchoPending = false;
    bool MouseIsDown = false;
    bool SelectionMade = false;
    // Where the left button went down: the selection starts there.
    QPoint PressPoint;
    // How the drag under way selects (smBlock with Alt held).
    TSelectMode DragMode = smLine;

    // --- events; an unassigned event is skipped
    std::function<void(TTnEmulVT *)> OnSessionConnected;
    std::function<void(TTnEmulVT *)> OnSessionClosed;
    std::function<void(TTnEmulVT *)> OnSendLoc, OnTermType, OnLocalEcho;
    // Bytes went to the host through Send or SendStr: typed keys, key
    // sequences, mouse reports and texts sent for the user (the connection's
    // own telnet answers do not come this way).
    std::function<void(TTnEmulVT *)> AfterSend;
    std::function<void(TTnEmulVT *, const char *buffer, int &len)> OnDataAvailable;
    std::function<void(TTnEmulVT *, const char *buffer, int &len)> AfterDataAvailable;
    std::function<void(TTnEmulVT *)> OnLinkMoveIn, OnLinkMoveOut;
    std::function<void(TTnEmulVT *, const QByteArray &link)> OnLinkClick;
    std::function<void(TTnEmulVT *)> OnMouseEnter, OnMouseLeave;
    // The owner's own mouse handlers, run before the control's.
    // Button: 0 left, 1 right, 2 middle; shift: ssShift, ssAlt, ssCtrl.
    std::function<void(TTnEmulVT *, int button, TShiftState shift, int x, int y)> OnMouseDown;
    std::function<void(TTnEmulVT *, TShiftState shift, int x, int y)> OnMouseMove;
    std::function<void(TTnEmulVT *, int button, TShiftState shift, int x, int y)> OnMouseUp;
    // A left click (see above), raised before the release's OnMouseUp.
    std::function<void(TTnEmulVT *)> OnClick;

signals:
    // The same moments as OnSessionConnected, OnSessionClosed and
    // AfterDataAvailable, for parts of the program that listen side by
    // side: a hook holds one listener, a signal any number.
    void sessionConnected();
    void sessionClosed();
    // A received block, already on the screen (followed by a zero byte).
    void dataArrived(const char *buffer, int len);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

    void MouseDown(int button, TShiftState shift, int x, int y);
    void MouseMove(TShiftState shift, int x, int y);
    void MouseUp(int button, TShiftState shift, int x, int y);
    void XtermMouseDown(int button, TShiftState shift, int x, int y);
    void XtermMouseUp(int button, TShiftState shift, int x, int y);
    void SendMouseReport(int code, TShiftState shift, int x, int y);

private:
    void TnCnxDataAvailable(const char *buffer, int len);
    // The screen update after received data, at most one per frame of the
    // display: a flood of blocks then costs one paint per frame instead of
    // one (or more) per block, while a lone block is shown at once.
    void UpdateScreenForData();
    int FrameIntervalMs() const;
    QTimer *FrameTimer = nullptr;
    QElapsedTimer LastDataUpdate;
    void TnCnxSessionConnected(uint16_t error);
    void TnCnxSessionClosed(uint16_t error);
    void SendKeyByte(unsigned char b);
    QRect PixelsOf(const TPixRect &r) const;
    // Offers a finished selection as the X primary selection.
    void OfferPrimarySelection();
    bool WordSelected = false;  // a double click chose a word; its release keeps it
    bool ClickPending = false;  // the left button is down and has not moved far: a click so far
    QPoint ClickPoint;          // where that press was
    QString PrimaryText;        // the last selection, where there is no primary one
};

} // namespace trevant
