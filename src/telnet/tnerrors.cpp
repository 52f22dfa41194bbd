/*
 * Turns Qt socket errors into the program's own numeric error codes, and turns those codes into
 * short English messages such as the one the terminal control shows after "Connection failed: ".
 * Two constant tables drive it: one pairs each QAbstractSocket error with a code, the other pairs
 * codes with texts. Both lookups scan their table from the front and take the first match. The
 * text table also holds codes that no socket error maps to here, such as the SSH, proxy-login and
 * send-queue ones.
 */
#include "telnet/tnerrors.h"

namespace trevant {

namespace {

// One row of the socket-to-code map; a socket error with no row here becomes TnErrUnknown.
struct TErrorEntry {
    QAbstractSocket::SocketError error;
    uint16_t code;
};

// Scanned front to back, so a socket error listed twice would take its first code. Example:
// RemoteHostClosedError gives TnErrConnectionReset, whose text reads "Connection closed by the
// remote host".
const TErrorEntry ErrorTable[] = {
    {QAbstractSocket::ConnectionRefusedError, TnErrConnectionRefused},
    {QAbstractSocket::RemoteHostClosedError, TnErrConnectionReset},
    {QAbstractSocket::HostNotFoundError, TnErrHostNotFound},
    {QAbstractSocket::SocketAccessError, TnErrAccess},
    {QAbstractSocket::SocketResourceError, TnErrNoResources},
    {QAbstractSocket::SocketTimeoutError, TnErrTimedOut},
    {QAbstractSocket::DatagramTooLargeError, TnErrMessageSize},
    {QAbstractSocket::NetworkError, TnErrNetwork},
    {QAbstractSocket::AddressInUseError, TnErrAddressInUse},
    {QAbstractSocket::SocketAddressNotAvailableError, TnErrAddressNotAvailable},
    {QAbstractSocket::UnsupportedSocketOperationError, TnErrNotSupported},
    {QAbstractSocket::UnfinishedSocketOperationError, TnErrInProgress},
    {QAbstractSocket::ProxyAuthenticationRequiredError, TnErrProxyAuthRequired},
    {QAbstractSocket::ProxyConnectionRefusedError, TnErrProxyRefused},
    {QAbstractSocket::ProxyConnectionClosedError, TnErrProxyClosed},
    {QAbstractSocket::ProxyConnectionTimeoutError, TnErrProxyTimedOut},
    {QAbstractSocket::ProxyNotFoundError, TnErrProxyNotFound},
    {QAbstractSocket::ProxyProtocolError, TnErrProxyProtocol},
    {QAbstractSocket::OperationError, TnErrInvalidOperation},
    {QAbstractSocket::TemporaryError, TnErrWouldBlock},
};

// One code with the message shown for it.
struct TErrorText {
    uint16_t code;
    const char *text;
};

// TnErrUnknown has its own row, so an unmapped socket error still reads "Unknown socket error". A
// code missing from this table falls back to the separate "Unknown error".
const TErrorText ErrorTexts[] = {
    {TnErrNone, "No error"},
    {TnErrAccess, "Permission denied"},
    {TnErrInvalidOperation, "Invalid operation in this socket state"},
    {TnErrWouldBlock, "Operation would block"},
    {TnErrInProgress, "Operation already in progress"},
    {TnErrMessageSize, "Message too long"},
    {TnErrNotSupported, "Operation not supported"},
    {TnErrAddressInUse, "Address already in use"},
    {TnErrAddressNotAvailable, "Address not available"},
    {TnErrNetwork, "Network unreachable or timed out"},
    {TnErrConnectionReset, "Connection closed by the remote host"},
    {TnErrNoResources, "Out of socket resources"},
    {TnErrTimedOut, "Connection timed out"},
    {TnErrConnectionRefused, "Connection refused"},
    {TnErrServiceNotFound, "Port or service not found"},
    {TnErrProxyAuthRequired, "The proxy wants a user name and password"},
    {TnErrProxyRefused, "The proxy refused the connection"},
    {TnErrProxyClosed, "The proxy closed the connection"},
    {TnErrProxyTimedOut, "The proxy did not answer in time"},
    {TnErrProxyNotFound, "Proxy host not found"},
    {TnErrProxyProtocol, "The proxy's answer was not understood"},
    {TnErrProxySetting, "Proxy setting not understood"},
    {TnErrProxyLoginRefused, "The proxy refused the user name or password"},
    {TnErrProxyLoginCancelled, "Proxy login cancelled"},
    {TnErrProxyForbidden, "The proxy does not allow a connection to this BBS"},
    {TnErrProxyUnreachable, "The proxy cannot reach the BBS"},
    {TnErrProxyTargetRefused, "The BBS refused the connection through the proxy"},
    {TnErrHostNotFound, "Host not found"},
    {TnErrSendQueueFull, "The host stopped reading what was sent"},
    {TnErrSshHandshake, "SSH negotiation failed"},
    {TnErrSshHostKeyRejected, "Host key not trusted"},
    {TnErrSshHostKeyChanged, "Host key has changed: connection refused"},
    {TnErrSshKnownHosts, "Known hosts file unreadable"},
    {TnErrSshAuthFailed, "SSH login refused"},
    {TnErrSshAuthCancelled, "SSH login cancelled"},
    {TnErrSshChannel, "The host refused the terminal session"},
    {TnErrUnknown, "Unknown socket error"},
};

} // namespace

uint16_t SocketErrorCode(QAbstractSocket::SocketError error)
{
    for (const TErrorEntry &e : ErrorTable)
        if (e.error == error)
            return e.code;
    // Not every SocketError value has a row in ErrorTable; such errors, and any added to Qt later,
    // all land here.
    return TnErrUnknown;
}

// The result points to a string literal, so it lives for the whole program and is never null;
// callers may keep or concatenate it without copying.
const char *SocketErrorText(uint16_t code)
{
    for (const TErrorText &e : ErrorTexts)
        if (e.code == code)
            return e.text;
    return "Unknown error";
}

} // namespace trevant
