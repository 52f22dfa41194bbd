/*
 * Turns ANSI colour sequences in article text into HTML tags and applies replace rules read from
 * XML. ConvertAnsiToHTML has RewriteAll stop at each ESC "[" and call convertOne. convertOne finds
 * where the sequence ends, picks a tag from Table by the sequence's lowercased tail and puts that
 * tag, or nothing, in its place. Replace rules are pairs of pattern and replacement. They run in
 * order against one shared growth limit.
 */
#include "article/ansihtml.h"

#include "article/rewrite.h"
#include "article/textops.h"

#include <cstring>

namespace trevant {

namespace {

// Searched top to bottom, and the first key found anywhere in the tail wins.
const TAnsiTag Table[] = {
    {"1h", "<p>"},
    {"32m", "<font color=green>"},
    {"31m", "<font color=red>"},
    {"30m", "<font color=black>"},
    {"33m", "<b>"},
    {"34m", "<font color=blue>"},
    {"35m", "<font color=Magenta>"},
    {"36m", "<font color=gray>"},
};

// The final letter is looked for at offsets 2..LastOffset.
constexpr qsizetype LastOffset = 12;
// Tails longer than this are cut to their first nine bytes before the lookup.
constexpr qsizetype TailMax = 9;

bool isLetter(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isDigit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

QByteArrayView tagFor(QByteArrayView tail)
{
    for (const TAnsiTag &t : Table)
        if (tail.contains(QByteArrayView(t.Key)))
            return QByteArrayView(t.Html);
    return {};
}

// Called with the cursor at an ESC "[": replaces that sequence.
qsizetype convertOne(detail::TGapText &t)
{
    const char *seq = t.rest();
    const qsizetype n = t.restSize();
    // Past the end counts as neither letter, digit nor ";": 0 is none.
    auto d = [&](qsizetype k) -> unsigned char { return k < n ? seq[k] : 0; };

    // Trace "\x1b[1;31m": the ";" at offset 3 sets start, and "m" at offset 6 follows a digit, so
    // end is 6. The tail is offsets 4..6, "31m", which gives the red font tag.
    qsizetype start = 0, end = 0;
    if (isLetter(d(2))) {
        end = 2;
    } else if (isLetter(d(4))) {
        start = 1;
        end = 4;
    }
    for (qsizetype k = 2; k <= LastOffset; ++k) {
        if (d(k) == ';')
            start = k;
        if (isLetter(d(k)) && (isDigit(d(k - 1)) || d(k - 1) == '[')) {
            end = k;
            break;
        }
    }

    char tail[TailMax];
    qsizetype tailLen = 0;
    for (qsizetype k = start + 1; k <= end && tailLen < TailMax; ++k) {
        const unsigned char c = d(k);
        // Lowercasing lets "31M" match the key "31m".
        tail[tailLen++] = char(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    }
    const QByteArrayView html = tagFor(QByteArrayView(tail, tailLen));
    // Replaces end + 1 bytes from the ESC onward. The result is the number of bytes written, or -1
    // when the replace fails.
    if (!t.replace(end + 1, html))
        return -1;
    return html.size();
}

} // namespace

std::span<const TAnsiTag> ConversionTable()
{
    return Table;
}

void ConvertAnsiToHTML(QByteArray &text)
{
    detail::RewriteAll(text, "\x1b[", true, GrowthLimit(text.size()), convertOne);
}

TReplaceRules ReadReplaceRules(const TXmlDocument &document)
{
    TReplaceRules rules;
    const TXmlNode *root = document.root();
    if (!root)
        return rules;
    // A rule element without exactly two children is skipped.
    for (const TXmlNode &rule : root->children())
        if (rule.childCount() == 2)
            rules.append({rule.child(0).text(), rule.child(1).text()});
    return rules;
}

TReplaceRules LoadReplaceRules(const QString &fileName)
{
    TXmlDocument doc;
    doc.loadFromFile(fileName);
    return ReadReplaceRules(doc);
}

TReplaceStatus ApplyReplaceRules(QByteArray &text, const TReplaceRules &rules,
                                 const QByteArray &appPath)
{
    // One limit for all the rules together: each rule on its own could
    // multiply the text again.
    const qsizetype maxSize = GrowthLimit(text.size());
    TReplaceStatus status = TReplaceStatus::Done;
    // Later rules see the text as earlier rules left it. SizeLimit stops at once with the earlier
    // changes kept, while any other status that is not Done is kept until the end, the last one
    // winning.
    for (const TReplaceRule &r : rules) {
        QByteArray replacement = r.Replacement;
        ReplaceAll(replacement, "%PATH%", appPath);
        const TReplaceStatus s = ReplaceAllSafe(text, r.Pattern, replacement, maxSize);
        if (s == TReplaceStatus::SizeLimit)
            return s;
        if (s != TReplaceStatus::Done)
            status = s;
    }
    return status;
}

TReplaceStatus ApplyReplaceRules(QByteArray &text, const TXmlDocument &rules,
                                 const QByteArray &appPath)
{
    return ApplyReplaceRules(text, ReadReplaceRules(rules), appPath);
}

} // namespace trevant
