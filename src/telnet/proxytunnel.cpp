/*
 * Speaks the client side of a SOCKS5 or HTTP CONNECT handshake as a state machine over bytes.
 * Start() gives the first bytes to send. Each Feed() takes what has arrived, reports in used how
 * much it consumed, and may append a reply to out. SOCKS5 moves through Greeting, optionally
 * Login, then Request, while HTTP stays in Head. Both end in Done with the tunnel open, a login
 * wanted, or a failure with a code and a printable detail. Bytes after the proxy's answer are left
 * unconsumed for the stream.
 */
#include "telnet/proxytunnel.h"

#include "telnet/tnerrors.h"

#include <QByteArrayView>
#include <QHostAddress>
#include <QUrl>

#include <algorithm>

namespace trevant {

namespace {

// SOCKS5 bytes.
enum : uint8_t {
    S5Version = 5,
    S5NoLogin = 0x00,
    S5UserPassword = 0x02,
    S5NoMethod = 0xFF,
    S5LoginVersion = 1,
    S5Connect = 1,
    S5IPv4 = 1,
    S5Name = 3,
    S5IPv6 = 4,
};

// What a SOCKS5 reply code means, and whose doing it is.
struct TSocksReply {
    uint8_t code;
    uint16_t error;
    const char *text;
};

// Reply codes not in this table become a generic protocol error that shows the raw number.
const TSocksReply SocksReplies[] = {
    {1, TnErrProxyUnreachable, "general failure"},
    {2, TnErrProxyForbidden, "connection not allowed by its rules"},
    {3, TnErrProxyUnreachable, "network unreachable"},
    {4, TnErrProxyUnreachable, "host unreachable"},
    {5, TnErrProxyTargetRefused, "connection refused"},
    {6, TnErrProxyUnreachable, "TTL expired"},
    {7, TnErrProxyProtocol, "command not supported"},
    {8, TnErrProxyProtocol, "address type not supported"},
};

// What an HTTP proxy's status means; statuses not listed are protocol
// errors, and 2xx opens the tunnel, 407 asks for a login.
struct THttpStatus {
    int status;
    uint16_t error;
};

// A 401 is reported as authentication required but, unlike 407, does not lead to a login being
// asked.
const THttpStatus HttpStatuses[] = {
    {401, TnErrProxyAuthRequired},
    {403, TnErrProxyForbidden},
    {404, TnErrProxyUnreachable},
    {405, TnErrProxyForbidden},
    {502, TnErrProxyUnreachable},
    {503, TnErrProxyUnreachable},
    {504, TnErrProxyUnreachable},
};

// The first n bytes of a view, or all of it when shorter.
QByteArrayView Left(QByteArrayView bytes, qsizetype n)
{
    return bytes.first(std::min(n, bytes.size()));
}

// The proxy's words for a message: printable, one line, bounded.
QString Printable(QByteArrayView bytes)
{
    // At most DetailMax bytes are kept and read as Latin-1, so every byte maps to one character;
    // C0 and C1 control characters become spaces, so a CR, LF or escape from the proxy cannot
    // split or alter the message line.
    QString text = QString::fromLatin1(Left(bytes, TProxyTunnel::DetailMax));
    for (QChar &c : text)
        if (c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() < 0xA0))
            c = QLatin1Char(' ');
    return text.trimmed();
}

// host:port as a request line and a Host header write it; an IPv6 address
// in brackets, a name in its ASCII form.
QByteArray Authority(const QString &host, quint16 port)
{
    const QHostAddress address(host);
    QByteArray name;
    if (address.protocol() == QAbstractSocket::IPv6Protocol)
        name = '[' + host.toLatin1() + ']';
    else if (!address.isNull())
        name = host.toLatin1();
    else
        name = QUrl::toAce(host);
    return name + ':' + QByteArray::number(port);
}

} // namespace

// User name and password are kept as UTF-8 bytes, the form in which both handshakes send them.
TProxyTunnel::TProxyTunnel(TKind kind, const QString &host, quint16 port, const QString &user,
                           const QString &password)
    : kind(kind), host(host), port(port), user(user.toUtf8()), password(password.toUtf8())
{
}

// Failure ends the handshake in Done; the code and the text stay for Error() and Detail().
TProxyTunnel::TStep TProxyTunnel::Fail(uint16_t code, const QString &why)
{
    phase = Done;
    error = code;
    detail = why;
    return ptFailed;
}

QByteArray TProxyTunnel::Start()
{
    if (kind == Socks5) {
        phase = Greeting;
        // Both ways are offered: a proxy that wants a login says so, and
        // the user is asked when none was given.
        return QByteArray("\x05\x02\x00\x02", 4);
    }
    // HTTP sends its whole request at once. Credentials go only when a password is known, and
    // triedLogin then lets the caller read a 407 as a refused login.
    phase = Head;
    const QByteArray authority = Authority(host, port);
    QByteArray request = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n";
    if (!password.isEmpty()) {
        triedLogin = true;
        request += "Proxy-Authorization: Basic " + (user + ':' + password).toBase64() + "\r\n";
    }
    return request + "\r\n";
}

TProxyTunnel::TStep TProxyTunnel::Feed(const char *in, qsizetype n, qsizetype &used,
                                       QByteArray &out)
{
    // used starts at zero on each call; in Done nothing is consumed.
    used = 0;
    if (phase == Done)
        return error ? ptFailed : ptOpen;
    return kind == Socks5 ? Socks5Step(in, n, used, out) : HttpStep(in, n, used);
}

// ---------------------------------------------------------------- SOCKS5

QByteArray TProxyTunnel::Socks5Login() const
{
    QByteArray login;
    login.append(char(S5LoginVersion));
    // Each length goes as a single byte; the Greeting step refuses a user name or password over
    // 255 bytes before this is built.
    login.append(char(user.size())).append(user);
    login.append(char(password.size())).append(password);
    return login;
}

TProxyTunnel::TStep TProxyTunnel::SendRequest(QByteArray &out)
{
    // A host name's ACE form must fit SOCKS5's one-byte length, and an empty form is refused too;
    // this check guards the char cast in Socks5Request.
    if (QHostAddress(host).isNull()) {
        const qsizetype length = QUrl::toAce(host).size();
        if (length == 0 || length > 255)
            return Fail(TnErrHostNotFound, QStringLiteral("a host name SOCKS5 cannot carry"));
    }
    phase = Request;
    out += Socks5Request();
    return ptWait;
}

QByteArray TProxyTunnel::Socks5Request() const
{
    QByteArray request("\x05\x01\x00", 3);
    const QHostAddress address(host);
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        const quint32 ip = address.toIPv4Address();
        request.append(char(S5IPv4));
        for (int shift = 24; shift >= 0; shift -= 8)
            request.append(char(ip >> shift));
    } else if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        const Q_IPV6ADDR ip = address.toIPv6Address();
        request.append(char(S5IPv6)).append(reinterpret_cast<const char *>(ip.c), 16);
    } else {
        const QByteArray name = QUrl::toAce(host);
        request.append(char(S5Name)).append(char(name.size())).append(name);
    }
    // The port goes high byte first: 8080 (0x1F90) is sent as 0x1F then 0x90.
    request.append(char(port >> 8)).append(char(port & 0xFF));
    return request;
}

TProxyTunnel::TStep TProxyTunnel::Socks5Step(const char *in, qsizetype n, qsizetype &used,
                                             QByteArray &out)
{
    const auto *b = reinterpret_cast<const uint8_t *>(in);
    switch (phase) {
    case Greeting: {
        if (n < 2)
            return ptWait;
        // Both bytes of the method reply are consumed before they are checked, so a failure still
        // accounts for them.
        used = 2;
        if (b[0] != S5Version)
            return Fail(TnErrProxyProtocol, QStringLiteral("not a SOCKS5 answer"));
        if (b[1] == S5NoLogin)
            return SendRequest(out);
        if (b[1] == S5UserPassword) {
            // The proxy wants a login but no password is known. The handshake stops so the user
            // can be asked, and a retry needs a new tunnel.
            if (password.isEmpty()) {
                phase = Done;
                return ptLogin;
            }
            if (user.size() > 255 || password.size() > 255)
                return Fail(TnErrProxySetting, QStringLiteral("user name or password too long for SOCKS5"));
            triedLogin = true;
            phase = Login;
            out += Socks5Login();
            return ptWait;
        }
        if (b[1] == S5NoMethod)
            return Fail(TnErrProxyProtocol, QStringLiteral("the proxy takes no login this client knows"));
        return Fail(TnErrProxyProtocol, QStringLiteral("SOCKS5 login method %1").arg(b[1]));
    }
    case Login:
        if (n < 2)
            return ptWait;
        used = 2;
        // Only the status byte is judged; any non-zero status is reported as a login wanted, and
        // since triedLogin is set, the caller reads it as a refusal.
        if (b[1] != 0) {
            phase = Done;
            return ptLogin;
        }
        return SendRequest(out);
    case Request: {
        // VER REP RSV ATYP BND.ADDR BND.PORT; the address's length is known
        // from its type (and, for a name, its first byte).
        if (n < 5)
            return ptWait;
        // Example: an IPv4 reply is 4 + 4 + 2 = 10 bytes; a name of 9 bytes makes 4 + 1 + 9 + 2 =
        // 16.
        qsizetype length = 0;
        switch (b[3]) {
        case S5IPv4:
            length = 4 + 4 + 2;
            break;
        case S5IPv6:
            length = 4 + 16 + 2;
            break;
        case S5Name:
            length = 4 + 1 + b[4] + 2;
            break;
        default:
            if (b[1] == 0)
                return Fail(TnErrProxyProtocol, QStringLiteral("SOCKS5 address type %1").arg(b[3]));
            length = 3; // a refusal need not name an address
            break;
        }
        // A success must have arrived whole before any of it is consumed, because what follows is
        // the host's data; a refusal is judged on its first five bytes and consumes no more than
        // has arrived.
        if (b[1] == 0 && n < length)
            return ptWait;
        used = std::min(n, length);
        if (b[0] != S5Version)
            return Fail(TnErrProxyProtocol, QStringLiteral("not a SOCKS5 answer"));
        if (b[1] == 0) {
            phase = Done;
            return ptOpen;
        }
        for (const TSocksReply &r : SocksReplies)
            if (r.code == b[1])
                return Fail(r.error, QStringLiteral("SOCKS5: %1").arg(QLatin1String(r.text)));
        return Fail(TnErrProxyProtocol, QStringLiteral("SOCKS5 reply %1").arg(b[1]));
    }
    case Head:
    case Done:
        break;
    }
    return ptWait;
}

// ---------------------------------------------------------------- HTTP CONNECT

TProxyTunnel::TStep TProxyTunnel::HttpStep(const char *in, qsizetype n, qsizetype &used)
{
    // Interim (1xx) answers come before the real one and are passed over.
    for (;;) {
        // rest begins after the heads already passed over in this call, so after a 1xx answer the
        // search goes on at the next head.
        const QByteArrayView rest(in + used, n - used);
        const qsizetype end = Left(rest, HeadMax).indexOf("\r\n\r\n");
        if (end < 0) {
            // A head that fills HeadMax without its blank line fails rather than waiting for more.
            if (rest.size() >= HeadMax)
                return Fail(TnErrProxyProtocol, QStringLiteral("answer too long"));
            return ptWait;
        }
        used += end + 4;
        const QByteArrayView head = Left(rest, end);
        const qsizetype eol = head.indexOf('\r');
        const QByteArrayView statusLine = eol < 0 ? head : Left(head, eol);
        const QString words = Printable(statusLine);
        // "HTTP/1.1 200 Connection established"
        const QList<QByteArray> parts = statusLine.toByteArray().split(' ');
        bool ok = false;
        // Example: "HTTP/1.1 200 Connection established" gives 200 as its second word; a line with
        // only one word yields an empty part and fails the number check.
        const int status = parts.value(1).toInt(&ok);
        if (!statusLine.startsWith("HTTP/") || !ok || status < 100 || status > 999)
            return Fail(TnErrProxyProtocol, words);
        // A 1xx head has been consumed, and the loop looks for the next head in the same input.
        if (status < 200)
            continue;
        if (status < 300) {
            phase = Done;
            return ptOpen;
        }
        // The proxy's words are kept as the detail; the phase is Done, so a retry with a login
        // needs a new tunnel on a new connection.
        if (status == 407) {
            phase = Done;
            detail = words;
            return ptLogin;
        }
        for (const THttpStatus &s : HttpStatuses)
            if (s.status == status)
                return Fail(s.error, words);
        return Fail(TnErrProxyProtocol, words);
    }
}

} // namespace trevant
