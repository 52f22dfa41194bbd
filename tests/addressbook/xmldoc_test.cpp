// The small XML reader: texts, CDATA, what it skips, and what it keeps of
// malformed input.

#include "common/xmldoc.h"

#include <gtest/gtest.h>

#include <random>

using namespace trevant;

namespace {

// The tree as one line: name[text](children...), to compare in tables.
QByteArray dump(const TXmlNode &n)
{
    // Builds the name, then the text in brackets only when it is not empty, then the children in
    // parentheses separated by spaces, recursing into each; for example, an element a holding b
    // with text "x y" and an empty c gives "a(b[x y] c)".
    QByteArray s = n.name();
    if (!n.text().isEmpty())
        s += "[" + n.text() + "]";
    if (n.childCount()) {
        s += "(";
        for (qsizetype i = 0; i < n.childCount(); ++i)
            s += (i ? " " : "") + dump(n.child(i));
        s += ")";
    }
    return s;
}

// A document without a root prints as "-". This keeps a read that kept nothing apart from one that
// kept only a bare root, which prints as "r".
QByteArray dump(const TXmlDocument &d)
{
    return d.root() ? dump(*d.root()) : QByteArray("-");
}

} // namespace

// Each case checks two things: the return of loadFromData and the tree left behind. Malformed
// input is judged by what survives, not only by the false result.
TEST(XmlReaderTest, Documents)
{
    struct Case {
        const char *name;
        QByteArray xml;
        bool wellFormed;
        // The expected dump of the kept tree, or "-" when no root is kept.
        QByteArray tree;
    } cases[] = {
        {"texts are trimmed, names kept", "<a>\r\n <b>  x y \t</b><c/></a>", true,
         "a(b[x y] c)"},
        {"declaration skipped", "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n<r><x>1</x></r>", true,
         "r(x[1])"},
        {"unterminated declaration: empty", "<?xml <r><x>1</x></r>", false, "-"},
        {"entities stay as written", "<r><u>a.php?x=1&y=2&amp;</u></r>", true,
         "r(u[a.php?x=1&y=2&amp;])"},
        {"CDATA after blank content", "<r><u> <![CDATA[ <b>&</b> ]]> </u></r>", true,
         "r(u[<b>&</b>])"},
        {"CDATA after text is not the text", "<r><u>t<![CDATA[c]]></u></r>", true, "r(u[t])"},
        {"text stops at the next <", "<r>head<x/>tail</r>", true, "r[head](x)"},
        {"attributes skipped, > inside quotes", "<r a=\"1>2\" b='/'><x k=v/></r>", true, "r(x)"},
        {"end tag names not examined", "<r><x>1</y><z>2</r></q>", true, "r(x[1] z[2])"},
        {"comments, PIs and DOCTYPE skipped",
         "<!DOCTYPE r><!-- c --><r><!-- <x>no</x> --><?pi x?><y>1</y></r>", true, "r(y[1])"},
        {"what follows the root is ignored", "<r/><s><t/></s> junk", true, "r"},
        {"GBK bytes kept", "<r><n>\xd6\xd0\xce\xc4</n></r>", true, "r(n[\xd6\xd0\xce\xc4])"},
        {"control bytes trimmed", "<r><n>\x01\x7f v \x1f</n></r>", true, "r(n[v])"},
        {"no element at all", "just text", false, "-"},
        {"open elements at the end are dropped", "<r><x><y>1</y></x><x><y>2</y>", false,
         "r(x(y[1]))"},
        {"broken tag", "<r><x>1</x>< y></y></r>", false, "r(x[1])"},
        {"unterminated attribute quote", "<r><x>1</x><y a=\"></y></r>", false, "r(x[1])"},
        {"unterminated comment", "<r><x>1</x><!-- <y/></r>", false, "r(x[1])"},
        {"unterminated CDATA drops its element", "<r><x>1</x><y><![CDATA[abc</y></r>", false,
         "r(x[1])"},
        {"tag cut off at the end", "<r><x>1</x><y", false, "r(x[1])"},
        {"root only, cut off", "<r>text", false, "r"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TXmlDocument doc;
        // The result is true only for well-formed input; a false result can still leave a partial
        // tree, as the malformed cases show.
        EXPECT_EQ(doc.loadFromData(c.xml), c.wellFormed);
        EXPECT_EQ(dump(doc), c.tree);
    }
}

TEST(XmlReaderTest, AddressBookShape)
{
    const QByteArray xml = "<AddressBook>\r\n"
                           "  <bbs>\r\n"
                           "    <name>\xca\xbe\xc0\xfd\r\n    </name>\r\n"
                           "    <port>23\r\n    </port>\r\n"
                           "    <WWW>http://x/?a=1&b=2\r\n    </WWW>\r\n"
                           "    <proxy/>\r\n"
                           "    <port>99</port>\r\n"
                           "  </bbs>\r\n"
                           "</AddressBook>\r\n";
    TXmlDocument doc;
    ASSERT_TRUE(doc.loadFromData(xml));
    const TXmlNode *root = doc.root();
    ASSERT_TRUE(root);
    EXPECT_EQ(root->name(), "AddressBook");
    ASSERT_EQ(root->childCount(), 1);
    const TXmlNode &entry = root->child(0);
    // The stored name ends in "\r\n    " before its end tag; trimming removes it, so only the four
    // bytes remain.
    EXPECT_EQ(entry.childText("name"), "\xca\xbe\xc0\xfd");
    EXPECT_EQ(entry.childText("port"), "23"); // the first of the name counts
    EXPECT_EQ(entry.childText("WWW"), "http://x/?a=1&b=2");
    EXPECT_EQ(entry.childText("www"), ""); // names match case included
    // An empty element exists but has no text, while an absent one gives nullptr. This is the only
    // way to tell the two apart, since childText returns "" in both cases.
    ASSERT_TRUE(entry.firstChild("proxy"));
    EXPECT_EQ(entry.childText("proxy"), "");
    EXPECT_EQ(entry.firstChild("usessh"), nullptr);
}

TEST(XmlReaderTest, EditingTheTree)
{
    TXmlDocument doc;
    EXPECT_FALSE(doc.hasRoot());
    // setRoot and addChild return the new node, so the chained call puts name under the bbs just
    // added.
    TXmlNode &root = doc.setRoot("book");
    root.addChild("bbs").addChild("name", "a");
    root.addChild("bbs").addChild("name", "b");
    // Removing index 0 drops the "a" entry and moves "b" down to index 0.
    root.removeChild(0);
    root.removeChild(5); // out of range: nothing
    ASSERT_EQ(root.childCount(), 1);
    EXPECT_EQ(root.child(0).childText("name"), "b");
    doc.clear();
    EXPECT_EQ(doc.root(), nullptr);
}

// Hostile input: deep nesting stops at the depth limit instead of
// exhausting the stack, and a large flat file reads in full.
TEST(XmlReaderTest, HugeInputs)
{
    TXmlDocument doc;
    // The read fails at the default depth limit. Root r is still kept but has no children, because
    // the unclosed elements under it are dropped, as for any open element at the end.
    EXPECT_FALSE(doc.loadFromData(QByteArray("<r>") + QByteArray("<a>").repeated(200000)));
    ASSERT_TRUE(doc.root());
    EXPECT_EQ(doc.root()->childCount(), 0);

    QByteArray big = "<r>";
    // That is 100000 entries of three elements each, 300001 with the root, all read under the
    // default bounds.
    big += QByteArray("<x><p>a</p><q>b</q></x>").repeated(100000);
    big += "</r>";
    EXPECT_TRUE(doc.loadFromData(big));
    EXPECT_EQ(doc.root()->childCount(), 100000);

    // A failed file load also clears the tree left by the earlier successful load.
    EXPECT_FALSE(doc.loadFromFile("/nonexistent/Address.xml"));
    EXPECT_FALSE(doc.hasRoot());
}

// A caller's bounds: reading stops at the first element or text past
// them, keeps what came before (as for any fault) and says which bound it
// was; a document within them reads in full.
TEST(XmlReaderTest, Limits)
{
    TXmlLimits limits;
    // With this bound, r, a, b and c fit; a fifth element such as d is the first past the bound.
    limits.MaxElements = 4; // the root and three more
    limits.MaxTextLength = 5;
    const struct {
        const char *what;
        QByteArray xml;
        TXmlError error;
        QByteArray tree;
    } cases[] = {
        {"within", "<r><a>12345</a><b/><c><![CDATA[ x ]]></c></r>", TXmlError::None,
         "r(a[12345] b c[x])"},
        {"one element too many", "<r><a>1</a><b/><c/><d>2</d></r>", TXmlError::TooManyElements,
         "r(a[1] b c)"},
        {"a long text", "<r><a>1</a><b>123456</b></r>", TXmlError::TextTooLong, "r(a[1])"},
        {"a long CDATA text", "<r><a><![CDATA[123456]]></a></r>", TXmlError::TextTooLong, "r"},
        {"blanks do not count", "<r><a>   12345   </a></r>", TXmlError::None, "r(a[12345])"},
        {"the root's text", "<r>123456<a/></r>", TXmlError::TextTooLong, "r"},
        {"too deep", QByteArray("<r>") + QByteArray("<a>").repeated(300), TXmlError::TooDeep, "r"},
        {"malformed", "<r><a>1", TXmlError::Malformed, "r"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TXmlDocument doc;
        // The deep case uses the default bounds. Under the tight ones, the fifth nested a would
        // stop the read as TooManyElements before any depth was reached.
        const TXmlLimits bounds = c.error == TXmlError::TooDeep ? TXmlLimits{} : limits;
        // Any bound reached makes the load return false, just as malformed input does.
        EXPECT_EQ(doc.loadFromData(c.xml, bounds), c.error == TXmlError::None);
        EXPECT_EQ(doc.error(), c.error);
        EXPECT_EQ(dump(doc), c.tree);
    }
}

// Corrupted files: bytes flipped, dropped or doubled anywhere. Reading
// must neither crash nor read past the data (the sanitizer build checks).
TEST(XmlReaderTest, CorruptedInputNeverCrashes)
{
    // The input uses every construct the reader handles: declaration, attributes in single quotes,
    // an empty element, CDATA, a comment and CR LF line ends.
    const QByteArray good = "<?xml version=\"1.0\"?>\r\n<book>\r\n <bbs a='1'>\r\n"
                            "  <name>x</name><port>23\r\n  </port><proxy/>\r\n"
                            "  <u><![CDATA[<a&b>]]></u><!-- c -->\r\n </bbs>\r\n</book>\r\n";
    // sizeof noise counts the terminating NUL, so the minus one keeps it out of the picks.
    static const char noise[] = "<>/!?[]-'\"= x\r";
    // A fixed seed makes the same 5000 corruptions every run, so a failing input can be
    // reproduced.
    std::mt19937 rng(5);
    for (int i = 0; i < 5000; ++i) {
        QByteArray bad = good;
        // Each input gets one to four edits: overwrite a byte, drop up to eight bytes, or repeat
        // up to eight bytes in place.
        for (int k = 1 + int(rng() % 4); k > 0; --k) {
            const qsizetype at = qsizetype(rng() % bad.size());
            switch (rng() % 3) {
            case 0: bad[at] = noise[rng() % (sizeof noise - 1)]; break;
            case 1: bad.remove(at, 1 + qsizetype(rng() % 8)); break;
            default: bad.insert(at, bad.mid(at, 1 + qsizetype(rng() % 8))); break;
            }
            // Drops can empty the data, and the next rng() % bad.size() would then divide by zero;
            // a lone "<" keeps the size at least one.
            if (bad.isEmpty())
                bad = "<";
        }
        TXmlDocument doc;
        doc.loadFromData(bad);
        // No result is checked here; the walk only has to finish without a crash or an
        // out-of-bounds read.
        if (doc.root())
            dump(doc); // walks every node
    }
}
