#include "text/articlepage.h"

#include "text/textops.h"
#include "terminal/gbk.h"

#include <QFile>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace trevant {

namespace {

// The page builder's replacements ahead of the escape conversion.
struct TFixedReplacement {
    const char *Pattern;
    const char *Replacement;
    bool Reset; // closes the colour tags
};
const TFixedReplacement FixedReplacements[] = {
    {"\n\r", "\r\n", false},
    {"\x1b[0m", "</font></i></b>", true},
    {"\x1b[m", "</font></i></b>", true},
    {"\x1b[37m", "</font></i></b>", true},
    {"\x1b[5;1H", "<hr>", false},
};

// Lower-cases A-Z in a GBK text one byte at a time: the two bytes of a
// GBK character pass as they are, so that a second byte in the range of
// the capitals does not turn the character into another one. `second`
// carries a character cut by the end of one piece into the next.
inline unsigned char lowerGbk(unsigned char c, bool &second)
{
    if (second) {
        second = false;
        return c;
    }
    if (c >= 0x81 && c <= 0xFE) {
        second = true;
        return c;
    }
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

} // namespace

// Finds whether any of several keywords occurs in a text, in one pass
// (Aho-Corasick): a trie of the keywords where each node also knows the
// longest proper suffix of its path that is a path of the trie too, so
// that the walk never steps back in the text.
class TKeywordMatcher
{
public:
    explicit TKeywordMatcher(const TKeywordList &keywords)
    {
        m_nodes.emplace_back();
        for (const QByteArray &k : keywords) {
            if (k.isEmpty())
                continue;
            bool second = false;
            int node = 0;
            for (qsizetype i = 0; i < k.size(); ++i) {
                const unsigned char c = lowerGbk(static_cast<unsigned char>(k[i]), second);
                int next = child(node, c);
                if (next < 0) {
                    next = int(m_nodes.size());
                    m_nodes[size_t(node)].Children.push_back({c, next});
                    m_nodes.emplace_back();
                }
                node = next;
            }
            m_nodes[size_t(node)].Final = true;
        }
        // Suffix links, breadth first, so that a node's link is known
        // before its children's.
        std::vector<int> queue;
        for (const TEdge &e : m_nodes[0].Children)
            queue.push_back(e.Node);
        for (size_t q = 0; q < queue.size(); ++q) {
            const int node = queue[q];
            for (const TEdge &e : m_nodes[size_t(node)].Children) {
                m_nodes[size_t(e.Node)].Link = step(m_nodes[size_t(node)].Link, e.Byte);
                if (m_nodes[size_t(m_nodes[size_t(e.Node)].Link)].Final)
                    m_nodes[size_t(e.Node)].Final = true;
                queue.push_back(e.Node);
            }
        }
    }

    bool empty() const { return m_nodes[0].Children.empty(); }

    // Walks the text on from node (the walk's state after the text
    // before); true as soon as a keyword ends.
    bool feed(QByteArrayView text, int &node, bool &second) const
    {
        for (qsizetype i = 0; i < text.size(); ++i) {
            node = step(node, lowerGbk(static_cast<unsigned char>(text[i]), second));
            if (m_nodes[size_t(node)].Final)
                return true;
        }
        return false;
    }

private:
    struct TEdge {
        unsigned char Byte;
        int Node;
    };
    struct TNode {
        std::vector<TEdge> Children;
        int Link = 0;
        bool Final = false; // a keyword ends here, or at the end of a suffix
    };

    int child(int node, unsigned char c) const
    {
        for (const TEdge &e : m_nodes[size_t(node)].Children)
            if (e.Byte == c)
                return e.Node;
        return -1;
    }

    // The node reached from node by the byte c, falling back along the
    // suffix links; the root when nothing matches.
    int step(int node, unsigned char c) const
    {
        for (;;) {
            const int next = child(node, c);
            if (next >= 0)
                return next;
            if (node == 0)
                return 0;
            node = m_nodes[size_t(node)].Link;
        }
    }

    std::vector<TNode> m_nodes;
};

namespace {

QString statusText(TReplaceStatus status, qsizetype limit)
{
    switch (status) {
    case TReplaceStatus::Done:
        break;
    case TReplaceStatus::SizeLimit:
        return QStringLiteral("Replace rules stopped at the page size limit (%1 KB); "
                              "the rest of the article is left as it was.")
            .arg(limit / 1024);
    case TReplaceStatus::WorkLimit:
        return QStringLiteral("Replace rules took too long on this article; "
                              "the rest of it was replaced in a single pass.");
    }
    return {};
}

} // namespace

QByteArray ArticleAppPath(const QString &appPath)
{
    QByteArray path = gbk::encode(appPath);
    if (!path.endsWith('/'))
        path.append('/');
    // The path stands inside quoted attribute values and is read there as
    // a URL: characters that would end the value, start an entity, a query
    // or a fragment, or read as a percent escape are written escaped. No
    // GBK trail byte is below 0x40, so none of them is half a character.
    QByteArray out;
    out.reserve(path.size() + 16);
    for (const char c : std::as_const(path)) {
        switch (c) {
        case '&': out.append("&amp;"); break;
        case '"': out.append("&quot;"); break;
        case '\'': out.append("&#39;"); break;
        case '<': out.append("&lt;"); break;
        case '>': out.append("&gt;"); break;
        case '%': out.append("%25"); break;
        case '#': out.append("%23"); break;
        case '?': out.append("%3F"); break;
        default: out.append(c);
        }
    }
    return out;
}

QByteArray ArticlePageHead(const QByteArray &appPath, bool terminalColours)
{
    QByteArray head;
    head.reserve(2000 + 2 * appPath.size());
    head.append("<HTML><HEAD><meta http-equiv='Content-Type' content='text/html; charset=gb2312'>");
    head.append(PageScriptPolicy);
    if (terminalColours)
        head.append(TerminalColourStyle());
    head.append("     <link rel=stylesheet type=text/css href=\"");
    head.append(appPath);
    head.append("css/style.css\"></HEAD>     <BODY ");
    if (terminalColours)
        head.append("class=terminal ");
    head.append("background=\"");
    head.append(appPath);
    head.append("css/bbsback.jpg\">");
    return head;
}

TArticlePage BuildArticlePage(QByteArray text, const QByteArray &appPath,
                              const TReplaceRules &rules, bool htmlArticle, bool terminalColours)
{
    if (!htmlArticle)
        EscapeHtml(text);
    // Room for the tags the passes insert, reserved once: the passes then
    // grow the text inside this one buffer instead of each allocating anew.
    // Coloured articles about double in size; a huge capture gets no more
    // than 64 MiB of room ahead.
    const qsizetype n = text.size();
    text.reserve(std::min(3 * n, n + (qsizetype(64) << 20)) + 1024);
    for (const TFixedReplacement &r : FixedReplacements) {
        // In the terminal's colours the resets are colour sequences like
        // any other.
        if (terminalColours && r.Reset)
            continue;
        ReplaceAllUnlessTag(text, r.Pattern, r.Replacement);
    }
    if (terminalColours)
        ConvertAnsiToTerminalHTML(text);
    else
        ConvertAnsiToHTML(text);
    const qsizetype rulesLimit = GrowthLimit(text.size());
    const TReplaceStatus rulesStatus = ApplyReplaceRules(text, rules, appPath);
    ReplaceAll(text, "\n\n", "\n");
    ReplaceAll(text, "<p><p>", "<p>");

    // The frame goes around the text inside its buffer when there is room.
    QByteArray head = ArticlePageHead(appPath, terminalColours);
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

    TArticlePage page;
    page.Html = std::move(text);
    page.Status = statusText(rulesStatus, rulesLimit);
    return page;
}

QString ArticleTitle(const QByteArray &text)
{
    static const QByteArray label = gbk::encode(QStringLiteral("标  题:"));
    // Within the article's first lines only.
    const QByteArray head = text.left(4096);
    const qsizetype at = head.indexOf(label);
    if (at < 0)
        return {};
    const qsizetype from = at + label.size();
    qsizetype end = from;
    while (end < head.size() && head[end] != '\n' && head[end] != '\r')
        ++end;
    QByteArray title = head.mid(from, end - from);
    StripAnsi(title);
    return gbk::decode(title).simplified();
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
    TKeywordScan scan(keywords);
    return scan.Feed(text);
}

TKeywordScan::TKeywordScan(const TKeywordList &keywords)
    : keywords(keywords), matcher(std::make_unique<TKeywordMatcher>(keywords))
{
}

TKeywordScan::~TKeywordScan() = default;
TKeywordScan::TKeywordScan(TKeywordScan &&) noexcept = default;
TKeywordScan &TKeywordScan::operator=(TKeywordScan &&) noexcept = default;

bool TKeywordScan::Feed(QByteArrayView bytes)
{
    if (!found && !matcher->empty())
        found = matcher->feed(bytes, node, secondByte);
    return found;
}

} // namespace trevant
