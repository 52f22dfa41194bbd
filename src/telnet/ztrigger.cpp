// The ZModem trigger of the telnet connection: it watches the raw stream
// for the start of a transfer and, while one runs, hands every chunk to the
// engine instead of the telnet parser. The host's text around a transfer
// (before its first header, after its end) still reaches the terminal.
//
// Modes: smNone -> smRZ -> (smRZCleanUp) -> smNone, with smRZCancel after a
// failed receive; smNone -> smTZ -> smTZCleanUp -> smNone.

#include "telnet/tncnx.h"

#include "telnet/cnxsocket.h"
#include "zmodem/zpmodem.h"

#include <QTimer>

#include <algorithm>
#include <cstring>

namespace trevant {

const QByteArray ZHeaderRQInit("**\x18" "B00");
const QByteArray ZHeaderRInit("**\x18" "B01");
const QByteArray ZHeaderAny("**\x18" "B0");

int ZHeaderIndex(const char *chunk, int n, const QByteArray &pattern)
{
    if (n <= 0)
        return -1;
    const void *can = std::memchr(chunk, 0x18, size_t(n));
    if (!can)
        return -1;
    const int i = int(static_cast<const char *>(can) - chunk);
    if (i < 2)
        return -1;
    const qsizetype at = QByteArrayView(chunk + i - 2, n - (i - 2)).indexOf(pattern);
    return at < 0 ? -1 : int(at) + i - 2;
}

bool ZHeaderInChunk(const char *chunk, int n, const QByteArray &pattern)
{
    return ZHeaderIndex(chunk, n, pattern) >= 0;
}

// The connection as the engine sees it.
class TTnCnx::TZModemLink : public TZLink
{
public:
    explicit TZModemLink(TTnCnx &cnx) : cnx(cnx) {}
    bool IsConnected() const override { return cnx.IsConnected(); }
    int Send(const char *buffer, int len) override { return cnx.Send(buffer, len); }
    qint64 BytesToWrite() const override { return cnx.socket->bytesToWrite(); }
    void Flush() override { cnx.socket->flush(); }
    bool UseSSH() const override { return cnx.UseSSH; }
    void ToTerminal(const QByteArray &bytes) override
    {
        cnx.mode = smNone;
        // Parsed as a chunk of its own, after the one being read if any.
        QTimer::singleShot(0, &cnx, [c = &cnx, chunk = bytes]() mutable { c->ProcessChunk(chunk); });
    }

private:
    TTnCnx &cnx;
};

bool TTnCnx::OfferToZModem(QByteArray &chunk)
{
    const int n = int(chunk.size());
    qsizetype from = 0;
    if (mode == smNone) {
        if (n <= 18)
            return false;
        const int down = ZHeaderIndex(chunk.constData(), n, ZHeaderRQInit);
        const int up = down < 0 ? ZHeaderIndex(chunk.constData(), n, ZHeaderRInit) : -1;
        if (down < 0 && up < 0)
            return false;
        StartZModem(down >= 0);
        if (up >= 0) {
            // The engine starts the upload with its own ZRQINIT; the rest of
            // the host's ZRINIT is not needed.
            chunk.truncate(up);
            return chunk.isEmpty();
        }
        from = down;
    }
    const qsizetype used = RunZModem(chunk.constData() + from, chunk.size() - from);
    chunk.remove(from, used);
    return chunk.isEmpty();
}

void TTnCnx::StartZModem(bool receive)
{
    if (!engine) {
        engine = new TzpModem(std::make_unique<TZModemLink>(*this), ZModemUi, this);
        // Connected after the connection's own handler, which delivers what
        // was still unread before the session ends.
        connect(socket, &TCnxSocket::disconnected, engine, [this] {
            engine->ConnectionClosed();
            mode = smNone;
        });
    }
    engine->InitParser();
    if (receive) {
        mode = smRZ;
        engine->DownloadPath = DownloadPath;
        engine->PrepareReceive();
    } else {
        mode = smTZ;
        engine->PrepareTransmit();
    }
}

// Runs the chunk through the modes; returns how many of its bytes belong
// to the transfer. The rest is the host's text after the transfer's end.
qsizetype TTnCnx::RunZModem(const char *p, qsizetype n)
{
    qsizetype used = 0;
    while (used < n && mode != smNone) {
        const char *rest = p + used;
        const qsizetype left = n - used;
        const TRZSZmode before = mode;
        qsizetype took = 0;
        switch (mode) {
        case smRZ:
        case smRZCleanUp:
            took = engine->ProcessZModemReceive(rest, left);
            switch (engine->State()) {
            case TzpModem::rzDone:
                mode = smNone;
                break;
            case TzpModem::rzCleanUp:
                mode = smRZCleanUp;
                break;
            case TzpModem::rzError:
            case TzpModem::rzWaitCancel:
                mode = smRZCancel;
                break;
            default:
                break;
            }
            break;
        case smRZCancel:
            took = SwallowCancel(rest, left);
            break;
        case smTZ:
            took = engine->ProcessZModemTransmit(rest, left);
            if (engine->State() == TzpModem::szDone || engine->State() == TzpModem::szAbort)
                mode = smTZCleanUp;
            break;
        case smTZCleanUp:
            took = SwallowReceiverEnd(rest, left);
            break;
        case smNone:
            break;
        }
        used += took;
        if (took == 0 && mode == before)
            return n; // the engine keeps the rest; never spin on it
    }
    return used;
}

namespace {

// A byte that ZModem data never holds raw once the receiver asked for
// ESCCTL, as this one does over telnet: a control byte other than ZDLE and
// flow control. Host text has them (CR, LF, ESC), so one marks where the
// host's text starts again.
bool IsRawControl(uint8_t b)
{
    return b < 0x20 && b != 0x18 && b != 0x11 && b != 0x13;
}

bool IsCancelTail(char c)
{
    return c == 0x18 || c == '\b';
}

} // namespace

// After a failed receive the sender's data still on its way is swallowed,
// up to the sender's own cancel (five CAN in a row) or the first byte of
// host text. Without telnet (no ESCCTL asked for) text is only recognised
// as a chunk without any ZDLE byte.
qsizetype TTnCnx::SwallowCancel(const char *p, qsizetype n)
{
    int cans = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const uint8_t b = uint8_t(p[i]);
        if (b == 0x18 && ++cans == 5) {
            mode = smNone;
            while (i + 1 < n && IsCancelTail(p[i + 1]))
                ++i;
            return i + 1;
        }
        if (b != 0x18)
            cans = 0;
        if (!UseSSH && IsRawControl(b)) {
            mode = smNone;
            return i;
        }
    }
    if (UseSSH && !QByteArrayView(p, n).contains(char(0x18))) {
        mode = smNone;
        return 0;
    }
    return n;
}

// After an upload the receiver's last headers (and its cancel, if any) are
// swallowed; the host's text after them goes to the terminal.
qsizetype TTnCnx::SwallowReceiverEnd(const char *p, qsizetype n)
{
    const QByteArrayView rest(p, n);
    const qsizetype header = rest.lastIndexOf(QByteArrayView("*\x18" "B"));
    qsizetype end = header < 0 ? 0 : std::min(n, header + 3 + 14);
    while (end < n && (IsCancelTail(p[end]) || p[end] == '\r' || p[end] == '\n' ||
                       uint8_t(p[end]) == 0x8A || p[end] == 0x11))
        ++end;
    if (end < n)
        mode = smNone;
    return end;
}

} // namespace trevant
