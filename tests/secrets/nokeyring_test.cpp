// Where no keyring answers (a session without the Secret Service): every
// call says so, nothing is written anywhere, and a proxy password still
// leaves the book.

#include "secrets/keyring.h"
#include "secrets/proxysecrets.h"
#include "terminal/gbk.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>

using namespace trevant;

TEST(NoKeyringTest, CallsSayTheKeyringIsMissingAndNothingIsStored)
{
    QTemporaryDir home;
    // A bus that is not there, and a home where a fallback file would show.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.filePath("no-bus").toLocal8Bit());
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toLocal8Bit());
    qputenv("XDG_DATA_HOME", home.filePath("data").toLocal8Bit());
    TKeyring keyring(QStringLiteral("Trevant test"));
    QString secret, why;
    EXPECT_FALSE(keyring.Write(TKeyring::SiteKey("a", "23", "ann"), "pw", &why));
    EXPECT_FALSE(why.isEmpty());
    EXPECT_EQ(keyring.Read(TKeyring::SiteKey("a", "23", "ann"), &secret), TKeyring::Unavailable);

    QByteArray field = "socks5://ann:pw@10.0.0.1:1080";
    why.clear();
    EXPECT_FALSE(MoveProxyPasswordToKeyring(field, keyring, &why));
    EXPECT_FALSE(why.isEmpty());
    EXPECT_EQ(field, "socks5://ann@10.0.0.1:1080");
    EXPECT_EQ(ProxyForConnection("socks5://ann@10.0.0.1:1080", keyring), "socks5://ann@10.0.0.1:1080");

    QDirIterator it(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    QStringList files;
    while (it.hasNext())
        files << it.next();
    EXPECT_TRUE(files.isEmpty()) << files.join(", ").toStdString();
}
