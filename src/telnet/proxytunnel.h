#pragma once
// The handshake that opens a tunnel through a proxy to the BBS: SOCKS5
// (RFC 1928, with the user name and password login of RFC 1929) or HTTP
// CONNECT (RFC 9110, with Basic proxy authorisation). It does no I/O of its
// own: the socket hands it what the proxy sent and sends what it returns,
// so the rules are tested as tables of bytes.
//
// Invariants (checked by the tests):
//  - it takes from the proxy's bytes only its own messages, each whole:
//    what follows the proxy's last answer is the BBS's and is left unread;
//  - a proxy's answer is bounded: a head longer than HeadMax bytes is a
//    protocol error, not memory without bound;
//  - every outcome but an open tunnel says whose doing it is: the proxy's
//    (it refused, wants a login, cannot reach the BBS, answered nonsense)
//    or the BBS's (it refused the proxy's connection), with the proxy's own
//    words as the detail (a printable line of at most DetailMax characters);
//  - the user name and password go only into the login message (SOCKS5) or
//    the Proxy-Authorization header (HTTP), never into a detail.

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace trevant {

class TProxyTunnel
{
public:
    enum TKind { Socks5, Http };
    enum TStep {
        ptWait,   // more of the proxy's answer is needed
        ptOpen,   // the tunnel is open: what follows is the BBS's
        ptLogin,  // the proxy wants a login: none was given, or it refused the one given
        ptFailed, // Error() and Detail() say why
    };

    static constexpr int HeadMax = 16 * 1024;
    static constexpr int DetailMax = 200;

    // host: a name (the proxy resolves it) or an IPv4 or IPv6 address. A
    // login is sent only with a password: a user name alone is a login
    // still to be asked for.
    TProxyTunnel(TKind kind, const QString &host, quint16 port, const QString &user = QString(),
                 const QString &password = QString());

    // What to send once connected to the proxy.
    QByteArray Start();
    // Reads the proxy's answer from the n bytes at in, taking from their
    // front only what belongs to the handshake (`used`); appends what to
    // send next to out.
    TStep Feed(const char *in, qsizetype n, qsizetype &used, QByteArray &out);

    // A login was sent (so ptLogin means it was refused).
    bool TriedLogin() const { return triedLogin; }
    uint16_t Error() const { return error; }
    QString Detail() const { return detail; }

private:
    enum TPhase { Greeting, Login, Request, Head, Done };

    TStep Socks5Step(const char *in, qsizetype n, qsizetype &used, QByteArray &out);
    TStep HttpStep(const char *in, qsizetype n, qsizetype &used);
    TStep SendRequest(QByteArray &out);
    QByteArray Socks5Login() const;
    QByteArray Socks5Request() const;
    TStep Fail(uint16_t code, const QString &why);

    TKind kind;
    QString host;
    quint16 port;
    QByteArray user, password; // UTF-8
    TPhase phase = Greeting;
    bool triedLogin = false;
    uint16_t error = 0;
    QString detail;
};

} // namespace trevant
