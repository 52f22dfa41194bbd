#pragma once
// The connection's error codes: unsigned 16-bit, numbered after the
// familiar Winsock codes so that they read the same in messages and logs,
// with the codes of Trevant's own failures (proxies, SSH) beside them.

#include <QAbstractSocket>

#include <cstdint>

namespace trevant {

// 0 means no error.
enum : uint16_t {
    TnErrNone = 0,
    TnErrAccess = 10013,
    TnErrInvalidOperation = 10022,
    TnErrWouldBlock = 10035,          // not an error: nothing to read now
    TnErrInProgress = 10036,
    TnErrMessageSize = 10040,
    TnErrNotSupported = 10045,
    TnErrAddressInUse = 10048,
    TnErrAddressNotAvailable = 10049,
    TnErrNetwork = 10050,             // network down or unreachable, or timed out
    TnErrConnectionReset = 10054,     // the remote host closed the connection
    TnErrNoResources = 10055,
    TnErrTimedOut = 10060,
    TnErrConnectionRefused = 10061,
    TnErrServiceNotFound = 10109,     // Port is neither a number nor a known service
    TnErrProxyAuthRequired = 10201,   // the proxy wants a login and none could be asked for
    TnErrProxyRefused = 10202,        // nothing took the connection at the proxy's address
    TnErrProxyClosed = 10203,
    TnErrProxyTimedOut = 10204,
    TnErrProxyNotFound = 10205,
    TnErrProxyProtocol = 10206,
    TnErrProxySetting = 10207,        // the site's proxy text is not understood
    TnErrProxyLoginRefused = 10208,   // the proxy refused the user name or password
    TnErrProxyLoginCancelled = 10209, // the user cancelled the proxy's login
    TnErrProxyForbidden = 10210,      // the proxy's rules do not allow this BBS
    TnErrProxyUnreachable = 10211,    // the proxy cannot reach the BBS
    TnErrProxyTargetRefused = 10212,  // the BBS refused the proxy's connection
    TnErrHostNotFound = 11001,
    TnErrSendQueueFull = 12001,       // the host stopped reading what we send
    TnErrSshHandshake = 12010,        // the SSH negotiation failed
    TnErrSshHostKeyRejected = 12011,  // the user did not trust a new host key
    TnErrSshHostKeyChanged = 12012,   // the host key differs from the recorded one
    TnErrSshKnownHosts = 12013,       // the known hosts could not be read
    TnErrSshAuthFailed = 12014,       // no login was accepted
    TnErrSshAuthCancelled = 12015,    // the user cancelled the login
    TnErrSshChannel = 12016,          // the host refused the terminal session
    TnErrUnknown = 65535,
};

// The stable code for a Qt socket error.
uint16_t SocketErrorCode(QAbstractSocket::SocketError error);
// A short English text for a code, e.g. "Connection refused".
const char *SocketErrorText(uint16_t code);

} // namespace trevant
