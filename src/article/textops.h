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
// exactly those results without rescanning from the start (see rewrite.h),
// so all of them run in linear time on ordinary input.
//
// Two guards keep the loop finite, where the literal loop would never end:
//  - ReplaceAll and ReplaceAllUnlessTag, given a replacement that contains
//    the pattern (which their callers must not do), replace each
//    occurrence once, left to right. For ReplaceAll the literal loop would
//    never end there; for ReplaceAllUnlessTag it may end, when the copies
//    inside the replacement follow a ">", but the single pass is kept for
//    a plain, predictable rule.
//  - No operation lets a text grow beyond 64 MiB (or beyond its own length,
//    if larger); the replacement that would do so is not made and the
//    operation ends there.
// An empty pattern never matches: the text stays as it is.

#include <QByteArray>
#include <QByteArrayView>

namespace trevant {

// The placeholder ReplaceAllSafe puts in place of the pattern for a while.
inline constexpr char ReplaceMarker[] = "%ZEBRIN%";

// Replaces every occurrence of pattern by replacement.
void ReplaceAll(QByteArray &text, QByteArrayView pattern, QByteArrayView replacement);

// As ReplaceAll, but also right when the replacement contains the pattern:
// the occurrences first become ReplaceMarker, then every marker becomes the
// replacement; a marker already present in the text is replaced as well.
// When the marker cannot stand in (the pattern occurs inside the marker,
// or the replacement contains the marker), each occurrence of the pattern
// is replaced once, left to right.
void ReplaceAllSafe(QByteArray &text, QByteArrayView pattern, QByteArrayView replacement);

// As ReplaceAll, except that an occurrence right after a ">" byte is
// deleted instead of replaced. The ">" may come from an earlier
// replacement: two resets in a row turn into one closing group.
void ReplaceAllUnlessTag(QByteArray &text, QByteArrayView pattern, QByteArrayView replacement);

// Removes escape sequences ESC "[" ... letter (any ASCII letter ends one,
// at any distance). A sequence whose letter is an "H" after a "1" (a
// cursor move to column 1) becomes CR LF. A sequence with no letter after
// it, and everything after that sequence, stays as it is.
void StripAnsi(QByteArray &text);

} // namespace trevant
