#pragma once
// The proxy a site is reached through, as the address book writes it:
// "socks5://[user[:password]@]host[:port]" or "http://[user[:password]@]host[:port]".
// An empty text means no proxy of the site's own (Qt's application-wide
// setting then applies, which is none unless the program sets one).

#include <QNetworkProxy>
#include <QString>

namespace trevant {

struct TProxySetting {
    bool valid = false;     // the text was understood (an empty text is valid)
    QNetworkProxy proxy{QNetworkProxy::DefaultProxy};
    QString error;          // why the text was not understood
};

// SOCKS5 defaults to port 1080, HTTP to port 80. User name and password
// may be percent-encoded (for a ':' or '@' inside them).
TProxySetting ParseProxy(const QString &text);

// The same text without its password: for command lines and messages,
// which must never show a secret.
QString ProxyWithoutPassword(const QString &text);

} // namespace trevant
