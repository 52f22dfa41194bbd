// The demonstration content written into an empty content folder: a few
// categories and boards, coloured articles (one of them long enough to be
// read page by page), an article written as HTML, a welcome mail and two
// files for ZModem downloads. Every text is fixed, so a fresh folder always
// holds the same content; only the article dates are fixed days of our own.

#include "demobbs/content.h"
#include "demobbs/text.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSaveFile>

namespace trevant::demobbs {

namespace {

// Base time of the mail and every seeded article.
const QDateTime SeedTime(QDate(2025, 3, 14), QTime(9, 30, 0));

struct Writer {
    QString dir;
    QString *error;
    bool ok = true;

    void put(const QString &relative, const QByteArray &bytes)
    {
        // After a failed write the later puts do nothing, so error keeps the first failure.
        if (!ok)
            return;
        const QString path = dir + '/' + relative;
        // Creates folders such as boards/Test; its result is not checked, so a failure shows at
        // open().
        QDir().mkpath(QFileInfo(path).absolutePath());
        QSaveFile f(path);
        // QSaveFile replaces the target only on commit(), so a failed write leaves no half-written
        // file.
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
            *error = QStringLiteral("cannot write %1: %2").arg(path, f.errorString());
            ok = false;
        }
    }

    void article(const QString &board, int number, const char *author, const QByteArray &nick,
                 const QByteArray &title, int dayOffset, const QByteArray &body)
    {
        // Numbers are padded to six digits: Test article 2 is boards/Test/000002.txt. Its time is
        // SeedTime plus dayOffset days plus 2 × 97 = 194 seconds, so articles on one board and day
        // never share a time.
        put(QStringLiteral("boards/%1/%2.txt").arg(board).arg(number, 6, 10, QLatin1Char('0')),
            ContentStore::articleText(board.toLatin1(), author, nick, title,
                                      SeedTime.addDays(dayOffset).addSecs(number * 97), body,
                                      "127.0.0.1"));
    }
};

// Lines of the long article: our own sentences, numbered, in changing
// colours, with a quoted line, a highlighted line and a blinking word now
// and then, as long articles on a BBS look.
QByteArray longArticleBody()
{
    const QByteArray sentences[] = {
        "晨光照进窗台，键盘声轻轻响起。"_gbk,
        "一壶清茶慢慢凉，文章还在翻页。"_gbk,
        "终端里的汉字，每个占据两格。"_gbk,
        "远方的站点，隔着一根网线相连。"_gbk,
        "彩色的字是转义序列画出来的。"_gbk,
        "下雨的午后，适合读一篇长文章。"_gbk,
        "按下空格键，下一页就会出现。"_gbk,
        "版面安静，只有光标在闪烁。"_gbk,
        "山间小路弯弯，溪水绕过石头。"_gbk,
        "留言板上写着：今天也要开心。"_gbk,
        "夜深了，屏幕上的字依旧明亮。"_gbk,
        "整篇文章下载后，可以在网页里看。"_gbk,
    };
    constexpr int count = int(sizeof sentences / sizeof *sentences);
    QByteArray body = "\x1b[1;33m" + "【长文】"_gbk + "\x1b[m"
        + " 这是一篇彩色长文章，共一百二十行，用来演示逐页阅读与全文下载。\n\n"_gbk;
    for (int n = 1; n <= 120; ++n) {
        const QByteArray no = QByteArray::number(n).rightJustified(3, '0');
        const QByteArray &text = sentences[(n - 1) % count];
        const QByteArray fg = QByteArray::number(31 + n % 7);
        if (n % 10 == 0) {
            // Every tenth line: a bold white-on-blue label, the sentence in colour, then a
            // blinking word.
            body += "\x1b[1;44;37m " + "第 "_gbk + no + " 行 "_gbk + "\x1b[m \x1b[1;" + fg + 'm'
                + text + "\x1b[m \x1b[5;31m" + "闪烁"_gbk + "\x1b[m\n";
        } else if (n % 7 == 0) {
            body += "\x1b[0;36m" + ": 【 在 guest (游客) 的大作中提到: 】 第 "_gbk + no
                + " 行引文"_gbk + "\x1b[m\n";
        } else if (n % 5 == 0) {
            body += "第 "_gbk + no + " 行 "_gbk + "\x1b[" + fg + 'm' + "前景色 "_gbk + fg
                + "\x1b[m \x1b[" + QByteArray::number(41 + n % 7) + 'm' + " 背景色 "_gbk
                + QByteArray::number(41 + n % 7) + " \x1b[m" + " 中文与 ASCII text 混排。\n"_gbk;
        } else {
            body += "第 "_gbk + no + " 行："_gbk + "\x1b[" + fg + 'm' + text + "\x1b[m"
                + " 中文两格，英文一格。\n"_gbk;
        }
    }
    body += "\n\x1b[1;32m" + "全文完。"_gbk + "\x1b[m" + " 共 120 行正文。\n"_gbk;
    return body;
}

QByteArray welcomeBody()
{
    return "欢迎来到 "_gbk + "\x1b[1;33mTrevant " + "演示站"_gbk + "\x1b[m" + "！\n\n"_gbk
        + "这个小站运行在您自己的电脑上，用来试用 Trevant 的各项功能：\n\n"_gbk
        + "  \x1b[1;32m1.\x1b[m " + "在“分类讨论区”里找到 Test 版，阅读那篇彩色长文章；\n"_gbk
        + "  \x1b[1;32m2.\x1b[m " + "在文章列表里按“下载文章全文”，整篇文章会出现在网页中；\n"_gbk
        + "  \x1b[1;32m3.\x1b[m " + "按 Ctrl-P 发表文章，用 Trevant 的编辑器写好后贴上；\n"_gbk
        + "  \x1b[1;32m4.\x1b[m " + "在主选单选“请站长来信”，看看讯息与信件的提示；\n"_gbk
        + "  \x1b[1;32m5.\x1b[m " + "装有 lrzsz 时，可以用 ZModem 下载和上传文件。\n\n"_gbk
        + "本站的内容都是普通文本文件，可以直接查看和修改。\n"_gbk;
}

QByteArray htmlBody()
{
    return "<!--超文本-->\n"_gbk
        + "<center><font color=#2266aa size=5>超文本文章示例</font></center>\n"_gbk
        + "<p>这篇文章用 HTML 写成。读到最后一页时，Trevant 会自动切换到网页，\n"_gbk
        + "用样式表把它显示出来。</p>\n"_gbk
        + "<table border=1 cellpadding=4>\n"_gbk
        + "<tr><td>项目</td><td>说明</td></tr>\n"_gbk
        + "<tr><td>终端</td><td>显示 BBS 画面</td></tr>\n"_gbk
        + "<tr><td>网页</td><td>显示整理好的文章</td></tr>\n"_gbk
        + "</table>\n"_gbk;
}

QByteArray demoFileText()
{
    QByteArray t = "Trevant 演示站的下载文件\n\n"_gbk;
    for (int i = 1; i <= 40; ++i)
        t += "第 "_gbk + QByteArray::number(i) + " 行：这是用 ZModem 传送的文字文件。\n"_gbk;
    return t;
}

// Every byte value many times over, so that transfers meet 0xFF, CR, NUL
// and the ZModem control bytes.
QByteArray patternFile()
{
    // 96 KiB, that is 384 blocks of 256 bytes.
    QByteArray b(96 * 1024, '\0');
    // Within a 256-byte block i >> 8 is constant, and multiplying by the odd number 7 runs through
    // every residue modulo 256, so each block holds every byte value once; each value appears 384
    // times.
    for (int i = 0; i < b.size(); ++i)
        b[i] = char((i * 7 + (i >> 8)) & 0xff);
    return b;
}

} // namespace

// Writes the files in order and stops at the first failure; files already written stay.
bool writeSeed(const QString &dir, QString *error)
{
    Writer w{dir, error};
    // Tab-separated lines of key, name and label, as the header line says.
    w.put(QStringLiteral("categories.txt"),
          "# 分类讨论区：键 <TAB> 名称 <TAB> 标签\n"
            "0\t本站系统\t站务\n"
            "1\t电脑技术\t电脑\n"
            "2\t文学艺术\t文艺\n"
          "3\t休闲娱乐\t休闲\n"_gbk);
    // Each board names a category key from categories.txt.
    w.put(QStringLiteral("boards.txt"),
          "# 讨论区：英文名 <TAB> 分类键 <TAB> 类别 <TAB> 中文叙述 <TAB> 版主\n"
            "Announce\t0\t站务\t本站公告\tSYSOP\n"
            "Test\t0\t站务\t测试专用版\tSYSOP\n"
            "Linux\t1\t电脑\tLinux 与自由软件\tSYSOP\n"
            "Poetry\t2\t文艺\t诗词歌赋\tSYSOP\n"
          "Tea\t3\t休闲\t茶馆闲聊\tSYSOP\n"_gbk);

    const QByteArray sysop = "Trevant 站长"_gbk;
    w.article(QStringLiteral("Announce"), 1, "SYSOP", sysop, "欢迎来到 Trevant 演示站"_gbk, 0,
              welcomeBody());
    w.article(QStringLiteral("Test"), 1, "SYSOP", sysop,
              "【长文】彩色长文章：逐页阅读与全文下载"_gbk, 0, longArticleBody());
    w.article(QStringLiteral("Test"), 2, "guest", "游客"_gbk, "短文：你好，演示站"_gbk, 1,
              "大家好！\n这是一篇很短的文章，一页就能读完。\nHello, world. 中英文混排。\n"_gbk);
    w.article(QStringLiteral("Test"), 3, "SYSOP", sysop, "【超文本】用网页显示的文章"_gbk, 2,
              htmlBody());
    w.article(QStringLiteral("Linux"), 1, "SYSOP", sysop, "telnet 与 GBK 小知识"_gbk, 1,
              "BBS 用 telnet 传送画面，汉字用 GBK 编码，每个汉字两个字节。\n"_gbk
                  + "终端把两个字节合成一个字形，画在两格里。\n"_gbk
                  + "\x1b[1;36m" + "颜色"_gbk + "\x1b[m" + "与光标移动都靠 ANSI 转义序列。\n"_gbk);
    w.article(QStringLiteral("Poetry"), 1, "guest", "游客"_gbk, "小诗一首：灯"_gbk, 2,
              "\x1b[1;35m" + "　　灯"_gbk + "\x1b[m\n\n" + "　　窗外的雨下了一整夜，\n"_gbk
                  + "　　桌上的灯陪我读完一页又一页。\n"_gbk + "　　天亮时字还在屏幕上，\n"_gbk
                  + "　　像没有说完的话。\n"_gbk);
    w.article(QStringLiteral("Tea"), 1, "guest", "游客"_gbk, "今天喝什么茶？"_gbk, 3,
              "绿茶清爽，红茶温和，乌龙介于两者之间。\n"_gbk + "\x1b[33m" + "你呢？"_gbk
                  + "\x1b[m\n");

    // The welcome mail for guest, stored under mail/guest.
    w.put(QStringLiteral("mail/guest/000001.new"),
          ContentStore::mailText("SYSOP", "Trevant 站长"_gbk, "欢迎光临"_gbk, SeedTime, welcomeBody(),
                                 "127.0.0.1"));
    w.put(QStringLiteral("files/trevant-demo.txt"), demoFileText());
    w.put(QStringLiteral("files/pattern.bin"), patternFile());
    return w.ok;
}

bool writeSeedAccounts(const QString &path, QString *error)
{
    // A password of the demonstration's own, not one written into the
    // program: ten letters and digits.
    const char alphabet[] = "abcdefghijkmnpqrstuvwxyz23456789";
    // The alphabet has 32 characters, the letters without l and o and the digits 2 to 9; the bound
    // leaves out the terminating NUL.
    QByteArray password;
    for (int i = 0; i < 10; ++i)
        password += alphabet[QRandomGenerator::system()->bounded(int(sizeof alphabet) - 1)];
    // One account, test, with the generated password; guest is not listed.
    const QByteArray text = "# 帐号：帐号 <TAB> 密码 <TAB> 昵称（guest 不需要密码，不必写在这里）\n"_gbk
        + "test\t" + password + "\t" + "测试用户"_gbk + "\n";
    QSaveFile f(path);
    // The file is made owner-only before anything is written; any failure skips commit(), so an
    // existing file is left as it was.
    if (!f.open(QIODevice::WriteOnly)
        || !f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || f.write(text) != text.size() || !f.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, f.errorString());
        return false;
    }
    return true;
}

} // namespace trevant::demobbs
