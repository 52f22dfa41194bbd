// The help window's text: readme.txt as GBK, or a pointer to the forum.

#include "app/helptext.h"
#include "app/weblinks.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using namespace trevant;

TEST(HelpTextTest, ReadmeOrForum)
{
    QTemporaryDir dir;
    const QString appPath = dir.path() + "/";
    EXPECT_EQ(HelpText(appPath), QString::fromUtf8("没有发现Readme.txt，请访问") + links::UserForum);

    QFile f(appPath + "readme.txt");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("\xb0\xef\xd6\xfa help\r\nline 2\r\n"); // 帮助
    f.close();
    EXPECT_EQ(HelpText(appPath), QString::fromUtf8("帮助 help\nline 2\n"));
}

// The shipped guide is GBK and covers what a new user needs.
TEST(HelpTextTest, ShippedGuide)
{
    const QString text = HelpText(TREVANT_SOURCE_DIR "/data/");
    EXPECT_FALSE(text.contains(QChar::ReplacementCharacter));
    for (const char *topic : {"地址簿", "Address Book", "ZModem", "xterm.kbd", "Address.xml",
                              "ReplaceRule.xml", "F2"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(topic))) << topic;
}
