#pragma once
// Proxy passwords out of the address book and into the keyring. A proxy is
// written "scheme://[user[:password]@]host[:port]"; the book keeps it
// without the password, the keyring keeps the password under the text the
// book keeps, and a connection puts the two together again in memory only.

#include <QByteArray>
#include <QString>

namespace trevant {

class TKeyring;

// The password part of a proxy text, as written (percent-encoded where it
// was); empty when the text holds none.
QString ProxyPasswordPart(const QString &text);
// The text with the password put back after its user name; the text as it
// is when it has no user name or already holds a password.
QString ProxyWithPasswordPart(const QString &text, const QString &password);

// The book's proxy field (GBK bytes): a password in it moves to the keyring
// and leaves the field. The field loses the password even when the keyring
// cannot take it (nothing is kept in the clear; the proxy's password is
// then asked for at connection): false then, with the reason in *why.
bool MoveProxyPasswordToKeyring(QByteArray &field, const TKeyring &keyring, QString *why);

// The proxy text for a connection: the password from the keyring put back
// in; the text as it is when the keyring holds none (the connection asks).
QString ProxyForConnection(const QString &text, const TKeyring &keyring);

} // namespace trevant
