#include "article/articlepage.h"

#include "article/rewrite.h"
#include "article/textops.h"
#include "terminal/gbk.h"

#include <QFile>

#include <algorithm>
#include <cstring>

namespace trevant {

namespace {

// The page builder's replacements ahead of the escape conversion.
struct TFixedReplacement {
    const char *Pattern;
    const char *Replacement;
};
const TFixedReplacement FixedReplacements[] = {
    {"\n\r", "\r\n"},
    {"\x1b[0m", "</font></i></b>"},
    {"\x1b[m", "</font></i></b>"},
    {"\x1b[37m", "</font></i></b>"},
    {"\x1b[5;1H", "<hr>"},
};

// Lower-cases A-Z; the two bytes of a GBK character are copied as they
// are, so that a second byte in the range of the capitals does not turn the
// character into another one.
QByteArray asciiLower(const QByteArray &s)
{
    QByteArray out(s.size(), Qt::Uninitialized);
    const auto *src = reinterpret_cast<const unsigned char *>(s.constData());
    char *dst = out.data();
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned char c = src[i];
        if (c >= 0x81 && c <= 0xFE && i + 1 < n) {
            dst[i] = char(c);
            ++i;
            dst[i] = char(src[i]);
        } else {
            dst[i] = char(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
        }
    }
    return out;
}

} // namespace

QByteArray ArticleAppPath(const QString &appPath)
{
    QByteArray path = gbk::encode(appPath);
    if (!path.endsWith('/'))
        path.append('/');
    return path;
}

QByteArray ArticlePageHead(const QByteArray &appPath)
{
    QByteArray head;
    head.reserve(200 + 2 * appPath.size());
    head.append("<HTML><HEAD><meta http-equiv='Content-Type' content='text/html; charset=gb2312'>"
                "     <link rel=stylesheet type=text/css href=\"");
    head.append(appPath);
    head.append("css/style.css\"></HEAD>     <BODY background=\"");
    head.append(appPath);
    head.append("css/bbsback.jpg\">");
    return head;
}

void BuildArticlePage(QByteArray &text, const QByteArray &appPath, const TReplaceRules &rules,
                      bool htmlArticle)
{
    // Room for the tags the passes insert, reserved once: the passes then
    // grow the text inside this one buffer instead of each allocating anew.
    // Coloured articles about double in size; the text operations never
    // grow a text past detail::MaxRewriteSize anyway.
    const qsizetype n = text.size();
    text.reserve(std::min(3 * n, n + detail::MaxRewriteSize) + 1024);
    for (const TFixedReplacement &r : FixedReplacements)
        ReplaceAllUnlessTag(text, r.Pattern, r.Replacement);
    ConvertAnsiToHTML(text);
    ApplyReplaceRules(text, rules, appPath);
    ReplaceAll(text, "\n\n", "\n");
    ReplaceAll(text, "<p><p>", "<p>");

    // The frame goes around the text inside its buffer when there is room.
    QByteArray head = ArticlePageHead(appPath);
    if (!htmlArticle)
        head.append("<pre>");
    QByteArray tail = htmlArticle ? QByteArray() : QByteArray("</pre>");
    tail.append(ArticlePageEnd);
    const qsizetype bodySize = text.size();
    text.resize(head.size() + bodySize + tail.size());
    char *d = text.data();
    std::memmove(d + head.size(), d, size_t(bodySize));
    std::memcpy(d, head.constData(), size_t(head.size()));
    std::memcpy(d + head.size() + bodySize, tail.constData(), size_t(tail.size()));
}

TKeywordList ParseKeywordList(const QByteArray &fileBytes)
{
    TKeywordList list;
    const qsizetype n = fileBytes.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char c = fileBytes[i];
        if (c != '\r' && c != '\n')
            continue;
        list.append(fileBytes.mid(start, i - start));
        if (c == '\r' && i + 1 < n && fileBytes[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        list.append(fileBytes.mid(start));
    return list;
}

TKeywordList LoadKeywordList(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return ParseKeywordList(file.readAll());
}

bool IsHTMLArticle(const QByteArray &text, const TKeywordList &keywords)
{
    QByteArray lower;
    bool lowered = false;
    for (const QByteArray &k : keywords) {
        if (k.isEmpty())
            continue;
        if (!lowered) {
            lower = asciiLower(text);
            lowered = true;
        }
        if (lower.contains(asciiLower(k)))
            return true;
    }
    return false;
}

} // namespace trevant
