#pragma once
// Escape sequences to HTML tags, and the user's replace rules.
//
// ConvertAnsiToHTML turns every ESC "[" sequence left in an article into a
// tag or into nothing. Only the tail of a sequence decides: the bytes after
// its last ";" (or after the "[") through its final letter, at most 9 of
// them, lower-cased; the first key of ConversionTable() that the tail
// contains gives the tag. So ESC[1;32m is green while ESC[32;1m gives
// nothing, and any cursor move whose tail holds "1h" becomes "<p>". The
// final letter must stand at offset 2-12 of the sequence (ESC at 0) and
// follow a digit or the "["; otherwise only the ESC byte goes and the rest
// stays as text. The closing tags and the horizontal rule come from the
// page builder's fixed replacements, which run before this conversion.
//
// Replace rules come from ReplaceRule.xml: each child of the document
// element that has exactly two child elements is one rule, the first
// child's text the pattern, the second's the replacement (see xmldoc.h for
// what a text is). Rules apply in document order with ReplaceAllSafe. A
// "%PATH%" in a rule's replacement stands for the data folder, so that
// replacements may point at files there; a "%PATH%" that the text itself
// holds stays as it is, since an article must not learn where the user's
// files are.

#include "common/xmldoc.h"
#include "text/textops.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <span>

namespace trevant {

struct TAnsiTag {
    const char *Key;  // looked for in the lower-cased tail
    const char *Html; // inserted in place of the sequence
};

// The table, in the order it is tried.
std::span<const TAnsiTag> ConversionTable();

void ConvertAnsiToHTML(QByteArray &text);

// The other look of an article, as the terminal shows it: every colour
// sequence (ESC "[" ... "m") is read as the terminal reads it, and the
// text after it stands in a <span> whose classes name what the terminal
// would show, so that the page's style sheet decides the look:
//   fg0-fg7   foreground (none for the default, 7)
//   fgb0-fgb7 bright foreground (bold, or codes 90-97)
//   bg0-bg7   background (none for the default, 0)
//   ul        underline; blink  blinking
// Reverse video swaps the two colours, as on the terminal. Other sequences
// convert as in ConvertAnsiToHTML (a cursor move to column 1 is "<p>",
// the rest goes); one without a final letter loses only its ESC, and so
// does any other escape (ESC 7, ESC 8). One pass, left to right; every
// span opened is closed; no ESC is left.
void ConvertAnsiToTerminalHTML(QByteArray &text);

// The built-in look of those classes, in the terminal's colours: a style
// sheet for the page head, ahead of the user's own, which may restyle any
// of them.
QByteArray TerminalColourStyle();

struct TReplaceRule {
    QByteArray Pattern;
    QByteArray Replacement;
    bool operator==(const TReplaceRule &) const = default;
};
using TReplaceRules = QList<TReplaceRule>;

// The rules of a parsed ReplaceRule.xml document, in document order.
TReplaceRules ReadReplaceRules(const TXmlDocument &document);
// Reads the file; a missing file gives no rules, a malformed one the rules
// read before the error.
TReplaceRules LoadReplaceRules(const QString &fileName);

// Applies every rule in order, each with "%PATH%" in its replacement put
// as appPath (the data folder, GBK bytes, with a trailing "/"). All the
// rules together may grow the text to GrowthLimit(its size): at that
// point the rules stop (SizeLimit) and the text keeps what was done so far.
TReplaceStatus ApplyReplaceRules(QByteArray &text, const TReplaceRules &rules,
                                 const QByteArray &appPath);
TReplaceStatus ApplyReplaceRules(QByteArray &text, const TXmlDocument &rules,
                                 const QByteArray &appPath);

} // namespace trevant
