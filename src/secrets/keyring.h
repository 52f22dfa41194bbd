#pragma once
// Secrets in the desktop's keyring (the Secret Service over D-Bus, through
// QtKeychain): the passwords of site logins and of proxies. Nothing here
// ever falls back to a file: where no keyring answers, the call says so and
// the caller asks the user instead.
//
// Each call waits for the keyring's answer in a nested event loop (the
// window stays alive meanwhile), at most Patience milliseconds.

#include <QString>

namespace trevant {

class TKeyring
{
public:
    enum TResult { Found, NotFound, Unavailable };

    static constexpr int Patience = 30000;

    // The service the secrets are filed under; tests may use their own.
    explicit TKeyring(QString service = QStringLiteral("Trevant")) : service(std::move(service)) {}

    // Reads the secret stored under key into *secret.
    TResult Read(const QString &key, QString *secret, QString *why = nullptr) const;
    // Stores the secret under key, replacing what was there.
    bool Write(const QString &key, const QString &secret, QString *why = nullptr) const;
    // Removes the secret under key; true also when there was none.
    bool Remove(const QString &key, QString *why = nullptr) const;

    // The keys: a site's login is filed by its address, port and account
    // name; a proxy's by its text without the password.
    static QString SiteKey(const QString &address, const QString &port, const QString &account);
    static QString ProxyKey(const QString &proxyWithoutPassword);

private:
    QString service;
};

} // namespace trevant
