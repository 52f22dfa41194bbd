#pragma once
// A small XML document of our own: a tree of named elements with trimmed
// byte texts, as the program's settings files need it (the replace rules,
// the address book). It is deliberately not a general XML parser:
//
//  - bytes stay bytes (GBK); nothing is decoded, neither the encoding nor
//    character or entity references such as &lt; or &amp;, which stay as
//    written;
//  - an element's text is the content between its start tag and the next
//    "<", with leading and trailing white space and control bytes removed;
//    when that content is blank and a CDATA section follows directly, the
//    section's content (trimmed as well) is the text instead; further text
//    after a child element is ignored;
//  - element names are kept but never checked: an end tag closes the
//    innermost open element whatever its name; attributes are skipped;
//  - an optional declaration "<?...?>" may come first; when the file's
//    first "<" opens "<?" and no "?>" follows, the document stays empty;
//    comments, processing instructions and "<!...>" declarations are
//    skipped wherever they stand;
//  - the first element is the root; whatever follows its end is ignored.
//
// The writer produces the layout of the program's own files: no
// declaration, CR LF line ends, two spaces of indentation per level, each
// element on a line of its own; an element with text is written as the
// start tag, the text, CR LF, the indentation and the end tag; one with
// neither text nor children as an empty-element tag. Text is written
// verbatim, without entity escaping, so "&" stays a bare "&" and GBK bytes
// pass through. A text the reader could not take back verbatim (one with a
// "<", which would end the text early and leave the rest to be read as
// markup, wrecking every element after it) is written as a CDATA section.
//
// Malformed input never throws and never loses what was read before the
// fault: reading stops at the first error, every element closed before it
// stays, the elements still open are dropped, except the root, which stays
// with the children it had. Nesting deeper than MaxDepth is such an error,
// so that a hostile file cannot exhaust the stack; so is going past the
// limits a caller may set on the number of elements and the length of a
// text, so that a hostile file cannot exhaust the memory either.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <vector>

namespace trevant {

class TXmlNode
{
public:
    TXmlNode() = default;
    explicit TXmlNode(const QByteArray &name, const QByteArray &text = {})
        : m_name(name), m_text(text)
    {
    }

    const QByteArray &name() const { return m_name; }
    void setName(const QByteArray &name) { m_name = name; }
    const QByteArray &text() const { return m_text; }
    void setText(const QByteArray &text) { m_text = text; }

    qsizetype childCount() const { return qsizetype(m_children.size()); }
    // i must lie in 0 .. childCount() - 1.
    TXmlNode &child(qsizetype i) { return m_children[size_t(i)]; }
    const TXmlNode &child(qsizetype i) const { return m_children[size_t(i)]; }
    const std::vector<TXmlNode> &children() const { return m_children; }

    // The first child with exactly this name (case included); nullptr if none.
    TXmlNode *firstChild(QByteArrayView name);
    const TXmlNode *firstChild(QByteArrayView name) const;
    // The text of firstChild(name), or an empty text when there is none.
    QByteArray childText(QByteArrayView name) const;

    // Appends a child and returns it; references to earlier children may
    // be invalidated.
    TXmlNode &addChild(const QByteArray &name, const QByteArray &text = {});
    void removeChild(qsizetype i);

private:
    QByteArray m_name;
    QByteArray m_text;
    std::vector<TXmlNode> m_children;
};

// Bounds on what one document may hold; a negative bound is no bound.
struct TXmlLimits {
    qsizetype MaxElements = -1;   // all elements, the root included
    qsizetype MaxTextLength = -1; // bytes of one element's text, as kept
};

// Why reading stopped early.
enum class TXmlError { None, Malformed, TooDeep, TooManyElements, TextTooLong };

class TXmlDocument
{
public:
    static constexpr int MaxDepth = 256;

    bool hasRoot() const { return m_hasRoot; }
    // nullptr when the document is empty.
    TXmlNode *root() { return m_hasRoot ? &m_root : nullptr; }
    const TXmlNode *root() const { return m_hasRoot ? &m_root : nullptr; }
    // Makes the document a single empty root element.
    TXmlNode &setRoot(const QByteArray &name);
    void clear();

    // Replaces the content by the document read from the bytes. Returns
    // true when the input was well formed; on false the document holds the
    // part read before the error (see above); error() says which it was.
    bool loadFromData(QByteArrayView data, const TXmlLimits &limits = {});
    TXmlError error() const { return m_error; }
    // As loadFromData on the file's bytes. A file that cannot be read
    // leaves the document empty and returns false.
    bool loadFromFile(const QString &fileName);

    // The document in the written layout (see above); empty when there is
    // no root.
    QByteArray saveToData() const;

private:
    TXmlNode m_root;
    bool m_hasRoot = false;
    TXmlError m_error = TXmlError::None;
};

} // namespace trevant
