/*
 * Turns the address book's proxy text into a QNetworkProxy, or into an error that names the fault
 * and appends the accepted forms. It also strips the password from such text for display. An empty
 * or whitespace-only text is valid and keeps the default proxy.
 */
#include "telnet/proxysetting.h"

#include <QUrl>

namespace trevant {

namespace {

struct TScheme {
    const char *name;
    QNetworkProxy::ProxyType type;
    int defaultPort;
};

// Schemes match without regard to case; an address without a port takes the port listed here.
const TScheme Schemes[] = {
    {"socks5", QNetworkProxy::Socks5Proxy, 1080},
    {"http", QNetworkProxy::HttpProxy, 80},
};

const char Usage[] = "use socks5://host:port or http://host:port";

TProxySetting fail(const QString &why)
{
    TProxySetting setting;
    setting.error = why + QStringLiteral(" (") + QLatin1String(Usage) + QLatin1Char(')');
    return setting;
}

} // namespace

TProxySetting ParseProxy(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        TProxySetting none;
        none.valid = true;
        return none;
    }
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return fail(QStringLiteral("not a proxy address"));
    const TScheme *scheme = nullptr;
    for (const TScheme &s : Schemes)
        if (url.scheme().compare(QLatin1String(s.name), Qt::CaseInsensitive) == 0)
            scheme = &s;
    if (!scheme)
        return fail(QStringLiteral("unknown proxy kind \"%1\"").arg(url.scheme()));
    if (!url.path().isEmpty() && url.path() != QLatin1String("/"))
        return fail(QStringLiteral("a proxy address has no path"));
    if (url.hasQuery() || url.hasFragment())
        return fail(QStringLiteral("a proxy address has no query"));

    TProxySetting setting;
    setting.valid = true;
    // User name and password are percent-decoded here, so an encoded ':' or '@' arrives as itself.
    setting.proxy = QNetworkProxy(scheme->type, url.host(), quint16(url.port(scheme->defaultPort)),
                                  url.userName(QUrl::FullyDecoded),
                                  url.password(QUrl::FullyDecoded));
    return setting;
}

QString ProxyWithoutPassword(const QString &text)
{
    // Worked on the text itself, so that a password goes even from a text
    // that is not a valid address.
    const QString t = text.trimmed();
    const qsizetype start = t.indexOf(QLatin1String("://"));
    const qsizetype at = t.lastIndexOf(QLatin1Char('@'));
    if (start < 0 || at < start)
        return t;
    const qsizetype colon = t.indexOf(QLatin1Char(':'), start + 3);
    if (colon < 0 || colon > at)
        return t;
    return t.left(colon) + t.mid(at);
}

} // namespace trevant
