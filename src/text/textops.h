#pragma once
// The text operations of the article subsystem. They work in place on GBK
// byte strings and know nothing of double-byte characters: a pattern may
// match across the boundary of a character.
//
// The replace operations behave as this loop does: find the first
// occurrence of the pattern searching from the very start of the text;
// if there is none, stop; change the text there; repeat. Text produced by
// one replacement therefore takes part in the next search (a replacement
// may complete a new occurrence to its left). The implementation gives
// exactly those results without rescanning from the start (see rewrite.h).
// Every operation takes time linear in the text and what it grows to,
// whatever the input:
//  - A rule that swaps two bytes ("ab" -> "ba", LF CR -> CR LF), which the
//    literal loop takes quadratic time over, is computed directly: the
//    bytes of each stretch made of those two end up sorted.
//  - Any other rule that keeps completing new occurrences to its left
//    without changing the text's size runs the literal way for a number of
//    changes proportional to the text, then finishes in one left-to-right
//    pass (TReplaceStatus::WorkLimit).
//  - A text never grows past a size limit, GrowthLimit(its size) unless
//    the caller passes its own; the replacement that would pass it is not
//    made and the operation ends there (TReplaceStatus::SizeLimit).
// Two more guards keep the loop finite where the literal one never ends:
// ReplaceAll and ReplaceAllUnlessTag, given a replacement that contains the
// pattern (which their callers must not do), replace each occurrence once,
// left to right. (For ReplaceAllUnlessTag the literal loop may end there,
// when the copies inside the replacement follow a ">", but the single pass
// is kept for a plain, predictable rule.)
// An empty pattern never matches: the text stays as it is.

#include <QByteArray>
#include <QByteArrayView>

namespace trevant {

// How a replace operation ended.
enum class TReplaceStatus {
    Done,      // every occurrence replaced as the literal loop would
    SizeLimit, // stopped where the next replacement would pass the size limit
    WorkLimit, // the rest was replaced in one pass, each occurrence once
};

// The placeholder ReplaceAllSafe puts in place of the pattern for a while.
inline constexpr char ReplaceMarker[] = "%ZEBRIN%";

// The default size limit of an operation on a text of n bytes: it may add
// 16 times its size plus 1 MiB.
qsizetype GrowthLimit(qsizetype n);

// Replaces every occurrence of pattern by replacement. maxSize < 0 stands
// for GrowthLimit(text.size()).
TReplaceStatus ReplaceAll(QByteArray &text, QByteArrayView pattern, QByteArrayView replacement,
                          qsizetype maxSize = -1);

// As ReplaceAll, but also right when the replacement contains the pattern:
// the occurrences first become ReplaceMarker, then every marker becomes the
// replacement; a marker already present in the text is replaced as well.
// When the marker cannot stand in (the pattern occurs inside the marker,
// or the replacement contains the marker), each occurrence of the pattern
// is replaced once, left to right.
TReplaceStatus ReplaceAllSafe(QByteArray &text, QByteArrayView pattern,
                              QByteArrayView replacement, qsizetype maxSize = -1);

// As ReplaceAll, except that an occurrence right after a ">" byte is
// deleted instead of replaced. The ">" may come from an earlier
// replacement: two resets in a row turn into one closing group.
TReplaceStatus ReplaceAllUnlessTag(QByteArray &text, QByteArrayView pattern,
                                   QByteArrayView replacement, qsizetype maxSize = -1);

// Removes escape sequences ESC "[" ... letter (any ASCII letter ends one,
// at any distance). A sequence whose letter is an "H" after a "1" (a
// cursor move to column 1) becomes CR LF. A sequence with no letter after
// it, and everything after that sequence, stays as it is.
void StripAnsi(QByteArray &text);

// Makes every line end CR LF, in one pass from the left: a pair LF CR or
// CR LF is one line end, a lone LF another; a lone CR stays as it is. A
// blank line so stays a blank line through the page builder, which
// collapses runs of LF.
void NormalizeLineEnds(QByteArray &text);

// Writes the text's own "<", ">" and "&" as "&lt;", "&gt;" and "&amp;", so
// that a browser shows them as they are instead of reading markup.
void EscapeHtml(QByteArray &text);

} // namespace trevant
