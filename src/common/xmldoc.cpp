#include "common/xmldoc.h"

#include <QFile>

namespace trevant {

// ---------------------------------------------------------------- TXmlNode

TXmlNode *TXmlNode::firstChild(QByteArrayView name)
{
    for (TXmlNode &c : m_children)
        if (c.m_name == name)
            return &c;
    return nullptr;
}

const TXmlNode *TXmlNode::firstChild(QByteArrayView name) const
{
    return const_cast<TXmlNode *>(this)->firstChild(name);
}

QByteArray TXmlNode::childText(QByteArrayView name) const
{
    const TXmlNode *c = firstChild(name);
    return c ? c->m_text : QByteArray();
}

TXmlNode &TXmlNode::addChild(const QByteArray &name, const QByteArray &text)
{
    m_children.emplace_back(name, text);
    return m_children.back();
}

void TXmlNode::removeChild(qsizetype i)
{
    if (i >= 0 && i < childCount())
        m_children.erase(m_children.begin() + i);
}

// ------------------------------------------------------------------ reader

namespace {

bool isBlank(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7F;
}

QByteArray trimmed(QByteArrayView v)
{
    qsizetype b = 0, e = v.size();
    while (b < e && isBlank(v[b]))
        ++b;
    while (e > b && isBlank(v[e - 1]))
        --e;
    return v.sliced(b, e - b).toByteArray();
}

class Reader
{
public:
    Reader(QByteArrayView data, const TXmlLimits &limits) : m_data(data), m_limits(limits) {}

    // Fills root (and sets hasRoot); returns true when well formed and
    // within the limits.
    bool read(TXmlNode &root, bool &hasRoot);
    TXmlError error() const { return m_error; }

private:
    enum class Tag { Element, EndTag, Skipped };

    bool startsWith(qsizetype pos, QByteArrayView s) const
    {
        return m_data.sliced(pos).startsWith(s);
    }
    qsizetype find(QByteArrayView s, qsizetype from) const { return m_data.indexOf(s, from); }

    // At a "<" that does not open an element: skips a comment, a CDATA
    // section, a processing instruction or a "<!...>" declaration. Returns
    // false at the end of the data.
    bool skipMarkup();
    // At a "<" that opens a start tag: reads its name and skips its
    // attributes. Returns false when the tag is broken.
    bool readStartTag(QByteArray &name, bool &empty);
    // Right after a start tag: reads the element's text. False at the end
    // of the data.
    bool readText(QByteArray &text);

    // Counts one more element; false (with the error) past the limit.
    bool countElement();
    // False (with the error) for a text longer than the limit.
    bool textFits(const QByteArray &text);

    QByteArrayView m_data;
    TXmlLimits m_limits;
    qsizetype m_pos = 0;
    qsizetype m_elements = 0;
    TXmlError m_error = TXmlError::Malformed;
};

bool Reader::countElement()
{
    if (m_limits.MaxElements >= 0 && ++m_elements > m_limits.MaxElements) {
        m_error = TXmlError::TooManyElements;
        return false;
    }
    return true;
}

bool Reader::textFits(const QByteArray &text)
{
    if (m_limits.MaxTextLength >= 0 && text.size() > m_limits.MaxTextLength) {
        m_error = TXmlError::TextTooLong;
        return false;
    }
    return true;
}

bool Reader::skipMarkup()
{
    struct Kind {
        const char *open;
        const char *close;
    };
    static const Kind kinds[] = {
        {"<!--", "-->"}, {"<![CDATA[", "]]>"}, {"<?", "?>"}, {"<!", ">"}, {"</", ">"},
    };
    for (const Kind &k : kinds) {
        if (!startsWith(m_pos, k.open))
            continue;
        const qsizetype end = find(k.close, m_pos + qsizetype(qstrlen(k.open)));
        if (end < 0)
            return false;
        m_pos = end + qsizetype(qstrlen(k.close));
        return true;
    }
    return false;
}

bool Reader::readStartTag(QByteArray &name, bool &empty)
{
    qsizetype p = m_pos + 1;
    const qsizetype n = m_data.size();
    while (p < n && !isBlank(m_data[p]) && m_data[p] != '/' && m_data[p] != '>')
        ++p;
    if (p == m_pos + 1)
        return false; // "<" followed by blank, ">" or "/" names no element
    name = m_data.sliced(m_pos + 1, p - m_pos - 1).toByteArray();
    char last = 0;
    while (p < n && m_data[p] != '>') {
        const char c = m_data[p];
        if (c == '"' || c == '\'') {
            const qsizetype close = m_data.indexOf(c, p + 1);
            if (close < 0)
                return false;
            p = close;
        }
        if (!isBlank(c))
            last = m_data[p];
        ++p;
    }
    if (p >= n)
        return false;
    empty = last == '/';
    m_pos = p + 1;
    return true;
}

bool Reader::readText(QByteArray &text)
{
    const qsizetype lt = m_data.indexOf('<', m_pos);
    if (lt < 0)
        return false;
    text = trimmed(m_data.sliced(m_pos, lt - m_pos));
    m_pos = lt;
    if (text.isEmpty() && startsWith(lt, "<![CDATA[")) {
        const qsizetype from = lt + 9;
        const qsizetype end = find("]]>", from);
        if (end < 0)
            return false;
        text = trimmed(m_data.sliced(from, end - from));
        m_pos = end + 3;
    }
    return true;
}

bool Reader::read(TXmlNode &root, bool &hasRoot)
{
    hasRoot = false;
    m_pos = m_data.indexOf('<');
    if (m_pos < 0)
        return false;
    if (startsWith(m_pos, "<?")) {
        const qsizetype end = find("?>", m_pos + 2);
        if (end < 0)
            return false;
        m_pos = end + 2;
    }

    // Prolog: anything up to the first start tag.
    for (;;) {
        m_pos = m_data.indexOf('<', m_pos);
        if (m_pos < 0)
            return false;
        if (m_pos + 1 < m_data.size() && (m_data[m_pos + 1] == '!' || m_data[m_pos + 1] == '?' ||
                                          m_data[m_pos + 1] == '/')) {
            if (!skipMarkup())
                return false;
            continue;
        }
        break;
    }

    bool empty = false;
    QByteArray name, text;
    if (!readStartTag(name, empty) || !countElement())
        return false;
    root.setName(name);
    hasRoot = true;
    if (empty) {
        m_error = TXmlError::None;
        return true;
    }

    // The open elements; each is the last child of the one below it, and
    // none of them gets a sibling while it is open, so the pointers hold.
    std::vector<TXmlNode *> open{&root};
    auto fail = [&open] {
        for (size_t i = open.size() - 1; i > 0; --i)
            open[i - 1]->removeChild(open[i - 1]->childCount() - 1);
        return false;
    };

    if (!readText(text) || !textFits(text))
        return fail();
    root.setText(text);
    for (;;) {
        m_pos = m_data.indexOf('<', m_pos);
        if (m_pos < 0)
            return fail();
        if (startsWith(m_pos, "</")) {
            if (!skipMarkup())
                return fail();
            open.pop_back();
            if (open.empty()) {
                m_error = TXmlError::None;
                return true;
            }
            continue;
        }
        if (m_pos + 1 < m_data.size() && (m_data[m_pos + 1] == '!' || m_data[m_pos + 1] == '?')) {
            if (!skipMarkup())
                return fail();
            continue;
        }
        if (open.size() >= size_t(TXmlDocument::MaxDepth)) {
            m_error = TXmlError::TooDeep;
            return fail();
        }
        if (!readStartTag(name, empty) || !countElement())
            return fail();
        TXmlNode &child = open.back()->addChild(name);
        if (empty)
            continue;
        open.push_back(&child);
        if (!readText(text) || !textFits(text))
            return fail();
        child.setText(text);
    }
}

} // namespace

// ------------------------------------------------------------ TXmlDocument

TXmlNode &TXmlDocument::setRoot(const QByteArray &name)
{
    m_root = TXmlNode(name);
    m_hasRoot = true;
    return m_root;
}

void TXmlDocument::clear()
{
    m_root = TXmlNode();
    m_hasRoot = false;
    m_error = TXmlError::None;
}

bool TXmlDocument::loadFromData(QByteArrayView data, const TXmlLimits &limits)
{
    clear();
    Reader reader(data, limits);
    const bool ok = reader.read(m_root, m_hasRoot);
    m_error = ok ? TXmlError::None : reader.error();
    return ok;
}

namespace {

// A text as it goes between the tags. The reader trims texts and takes a
// CDATA section only when nothing but blanks stands before it, so a text
// with "<" goes into one section; one that also holds "]]>" cannot, and
// is cut at its first "<", as the reader would have taken it anyway.
void appendText(QByteArray &out, const QByteArray &text)
{
    if (!text.contains('<')) {
        out.append(text);
    } else if (!text.contains("]]>")) {
        out.append("<![CDATA[").append(text).append("]]>");
    } else {
        out.append(trimmed(QByteArrayView(text).first(text.indexOf('<'))));
    }
}

// Appends in place: a book of hundreds of thousands of sites is written
// without a temporary string per tag.
void writeNode(QByteArray &out, const TXmlNode &node, int depth)
{
    out.append(2 * depth, ' ').append('<').append(node.name());
    if (node.text().isEmpty() && node.childCount() == 0) {
        out.append("/>\r\n");
        return;
    }
    out.append('>');
    appendText(out, node.text());
    out.append("\r\n");
    for (const TXmlNode &c : node.children())
        writeNode(out, c, depth + 1);
    out.append(2 * depth, ' ').append("</").append(node.name()).append(">\r\n");
}

} // namespace

QByteArray TXmlDocument::saveToData() const
{
    QByteArray out;
    if (m_hasRoot)
        writeNode(out, m_root, 0);
    return out;
}

bool TXmlDocument::loadFromFile(const QString &fileName)
{
    clear();
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return loadFromData(file.readAll());
}

} // namespace trevant
