// Secrets in a real keyring: gnome-keyring-daemon on a D-Bus session of
// the test's own. Site passwords and proxy passwords go there and nowhere
// else; a book with a proxy password in the clear loses it on its next save.

#include "addressbook/addressbook.h"
#include "keyringhost.h"
#include "secrets/keyring.h"
#include "secrets/proxysecrets.h"
#include "testfiles.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QTemporaryDir>

using namespace trevant;
using namespace trevant::test;

namespace {

class KeyringTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        host = new TKeyringHost;
        QString why;
        if (!host->start(&why))
            startError = why;
    }
    static void TearDownTestSuite()
    {
        delete host;
        host = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(startError.isEmpty()) << startError.toStdString(); }

    // Whether any file of the keyring's holds these bytes in the clear.
    static bool keyringFilesHold(const QByteArray &bytes)
    {
        QDirIterator it(host->KeyringFolder(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            if (readFile(it.next()).contains(bytes))
                return true;
        return false;
    }

    static inline TKeyringHost *host = nullptr;
    static inline QString startError;
    TKeyring keyring{QStringLiteral("Trevant test")};
};

} // namespace

TEST_F(KeyringTest, WritesReadsReplacesAndRemoves)
{
    const QString key = TKeyring::SiteKey("bbs.example.org", "23", "ann");
    QString secret, why;
    EXPECT_EQ(keyring.Read(key, &secret, &why), TKeyring::NotFound) << why.toStdString();
    ASSERT_TRUE(keyring.Write(key, QString::fromUtf8("密码 one"), &why)) << why.toStdString();
    EXPECT_EQ(keyring.Read(key, &secret), TKeyring::Found);
    EXPECT_EQ(secret, QString::fromUtf8("密码 one"));
    ASSERT_TRUE(keyring.Write(key, "two"));
    EXPECT_EQ(keyring.Read(key, &secret), TKeyring::Found);
    EXPECT_EQ(secret, "two");
    // Another account of the same site is a secret of its own.
    EXPECT_EQ(keyring.Read(TKeyring::SiteKey("bbs.example.org", "23", "bob"), &secret), TKeyring::NotFound);
    EXPECT_TRUE(keyring.Remove(key));
    EXPECT_EQ(keyring.Read(key, &secret), TKeyring::NotFound);
    EXPECT_TRUE(keyring.Remove(key)) << "removing what is not there is no fault";
    // The keyring's own file keeps it encrypted.
    ASSERT_TRUE(keyring.Write(key, "plainly-findable-secret"));
    EXPECT_FALSE(keyringFilesHold("plainly-findable-secret"));
}

// A book written by an older version, with a proxy password in the clear:
// its first save moves the password to the keyring and empties it from
// the file; a connection gets the whole proxy text back in memory.
TEST_F(KeyringTest, ProxyPasswordMovesFromTheBookToTheKeyring)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("Address.xml");
    writeFile(file, "<?xml version=\"1.0\" encoding=\"GB2312\"?>\r\n<AddressBook>\r\n"
                    "<bbs><name>A</name><domain>a.example</domain><port>23</port><WWW></WWW>"
                    "<imageupload></imageupload><proxy>socks5://ann:hunter2@10.0.0.1:1080</proxy>"
                    "<usessh>no</usessh></bbs>\r\n"
                    "<bbs><name>B</name><domain>b.example</domain><port>23</port><WWW></WWW>"
                    "<imageupload></imageupload><proxy>http://10.0.0.2:8080</proxy>"
                    "<usessh>no</usessh></bbs>\r\n</AddressBook>\r\n");
    TAddressBook book;
    ASSERT_EQ(book.Load(file), TAddressBook::lrLoaded);
    QStringList problems;
    book.SecureProxyField = [&](QByteArray &field) {
        QString why;
        if (!MoveProxyPasswordToKeyring(field, keyring, &why))
            problems << why;
    };
    book.Update(1, book.Entry(1)); // any change saves the whole book
    ASSERT_TRUE(book.Save());
    EXPECT_TRUE(problems.isEmpty()) << problems.join(", ").toStdString();
    const QByteArray written = readFile(file);
    EXPECT_FALSE(written.contains("hunter2")) << written.constData();
    // (The book's layout puts each closing tag on a line of its own.)
    EXPECT_TRUE(written.contains("<proxy>socks5://ann@10.0.0.1:1080\r\n")) << written.constData();
    EXPECT_TRUE(written.contains("<proxy>http://10.0.0.2:8080\r\n"));
    EXPECT_EQ(ProxyForConnection("socks5://ann@10.0.0.1:1080", keyring), "socks5://ann:hunter2@10.0.0.1:1080");
    // A proxy the keyring knows nothing of stays as it is: the connection asks.
    EXPECT_EQ(ProxyForConnection("socks5://bob@10.0.0.1:1080", keyring), "socks5://bob@10.0.0.1:1080");
    EXPECT_EQ(ProxyForConnection("http://10.0.0.2:8080", keyring), "http://10.0.0.2:8080");
}
