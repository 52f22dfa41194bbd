// The XML reader and writer on any bytes. Whatever the reader makes of the
// input (all of it, or the part before an error) must be a tree no deeper
// than MaxDepth whose names and texts keep the reader's rules; the writer's
// text of that tree must read back as the same tree, and a copy of the
// document must equal it and stay unchanged when the original changes.

#include "../common/fuzzinput.h"
#include "../common/xmlcheck.h"

#include "common/xmldoc.h"

using namespace trevant;
using namespace trevant::fuzz;

namespace {

bool Blank(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7F;
}

void CheckNode(const TXmlNode &n)
{
    FUZZ_CHECK(!n.name().isEmpty());
    for (char c : n.name())
        FUZZ_CHECK(!Blank(c) && c != '>' && c != '/');
    const QByteArray &t = n.text();
    // Texts are trimmed.
    FUZZ_CHECK(t.isEmpty() || (!Blank(t.front()) && !Blank(t.back())));
    for (const TXmlNode &c : n.children())
        CheckNode(c);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TXmlDocument doc;
    const bool wellFormed =
        doc.loadFromData(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (!doc.hasRoot()) {
        FUZZ_CHECK(doc.saveToData().isEmpty());
        return 0;
    }
    (void)wellFormed;
    CheckNode(*doc.root());
    FUZZ_CHECK(Depth(*doc.root()) <= TXmlDocument::MaxDepth);

    const QByteArray written = doc.saveToData();
    TXmlDocument reread;
    FUZZ_CHECK(reread.loadFromData(written));
    FUZZ_CHECK(SameDocument(doc, reread));
    // The writer's layout is a fixed point.
    FUZZ_CHECK(reread.saveToData() == written);

    const TXmlDocument copy = doc;
    FUZZ_CHECK(SameDocument(doc, copy));
    TXmlNode &root = *doc.root();
    root.setText("changed");
    if (root.childCount() > 0) {
        root.child(0).setName("changed");
        root.child(0).addChild("added");
        root.removeChild(root.childCount() - 1);
    }
    FUZZ_CHECK(SameDocument(copy, reread));
    return 0;
}
