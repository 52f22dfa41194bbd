#pragma once
// How the library's full-text index finds any substring, Chinese or ASCII,
// of two characters or more, and single characters too.
//
// Most Chinese words have two characters, too few for a trigram index. So
// the index holds every overlapping pair of characters of a text instead,
// each pair written as one ASCII token (the two code points in hex, six
// digits each), and a search for a substring of n >= 2 characters is the
// phrase of its n-1 pairs: consecutive tokens, found exactly where the
// substring stands. The last character of a text is paired with an end
// mark (code point 0), so every character begins some pair: a single
// character is found as the prefix of the pairs it begins (a prefix query
// over the index's terms; the index keeps no prefix index of its own, which
// would double the cost of every keep for the rarest kind of search).
//
// Texts are folded before pairing: letters to their case-folded form, and
// every run of white space (line ends included) to one space, so that a
// search matches across the lines of an article and regardless of case.

#include <QString>

namespace trevant {

// The folded text: case folded, white space runs as one space, trimmed.
QString FoldForIndex(const QString &text);
// The pair tokens of a text, separated by spaces ("" for an empty text).
QString PairTokens(const QString &text);
// The FTS5 MATCH expression for a substring search (bound as a parameter
// like any value): a quoted phrase of pair tokens, or a quoted prefix for a
// single character; "" when the text holds nothing to search for.
QString PairQuery(const QString &needle);

} // namespace trevant
