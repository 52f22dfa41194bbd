/*
 * Splits a proxy's password out of its text and splices it back in, using userPart to find the
 * user part between "://" and the last "@". MoveProxyPasswordToKeyring strips the field, then
 * stores the password under the stripped text. ProxyForConnection reads it back under the trimmed
 * text and rebuilds the full proxy only in the returned string.
 */
#include "secrets/proxysecrets.h"

#include "secrets/keyring.h"
#include "telnet/proxysetting.h"
#include "terminal/gbk.h"

namespace trevant {

namespace {

// Where the user name of a proxy text starts and where its "@" stands, or
// false when it has no user part.
bool userPart(const QString &t, qsizetype &start, qsizetype &at)
{
    const qsizetype scheme = t.indexOf(QLatin1String("://"));
    // The last "@" is taken, so the host always follows it. An "@" before "://" means there is no
    // user part.
    at = t.lastIndexOf(QLatin1Char('@'));
    if (scheme < 0 || at < scheme)
        return false;
    start = scheme + 3;
    return true;
}

} // namespace

QString ProxyPasswordPart(const QString &text)
{
    const QString t = text.trimmed();
    qsizetype start = 0, at = 0;
    if (!userPart(t, start, at))
        return {};
    const qsizetype colon = t.indexOf(QLatin1Char(':'), start);
    if (colon < 0 || colon > at)
        return {};
    return t.mid(colon + 1, at - colon - 1);
}

QString ProxyWithPasswordPart(const QString &text, const QString &password)
{
    const QString t = text.trimmed();
    qsizetype start = 0, at = 0;
    if (password.isEmpty() || !userPart(t, start, at))
        return text;
    const qsizetype colon = t.indexOf(QLatin1Char(':'), start);
    if (colon >= 0 && colon < at)
        return text;
    return t.left(at) + QLatin1Char(':') + password + t.mid(at);
}

bool MoveProxyPasswordToKeyring(QByteArray &field, const TKeyring &keyring, QString *why)
{
    const QString text = gbk::decode(field);
    const QString password = ProxyPasswordPart(text);
    if (password.isEmpty())
        return true;
    const QString without = ProxyWithoutPassword(text);
    // The field is rewritten before the keyring write, so it loses the password even when Write
    // fails.
    field = gbk::encode(without);
    return keyring.Write(TKeyring::ProxyKey(without), password, why);
}

QString ProxyForConnection(const QString &text, const TKeyring &keyring)
{
    if (!ProxyPasswordPart(text).isEmpty())
        return text;
    qsizetype start = 0, at = 0;
    if (!userPart(text.trimmed(), start, at))
        return text;
    QString password;
    if (keyring.Read(TKeyring::ProxyKey(text.trimmed()), &password) != TKeyring::Found)
        return text;
    return ProxyWithPasswordPart(text, password);
}

} // namespace trevant
