#pragma once
// Small helpers for GBK screen text: literals written in UTF-8 in the
// source become GBK bytes, and widths and cuts respect the units of a
// screen line (a GBK character is two bytes in two columns; an escape
// sequence takes no column and is never cut).

#include <QByteArray>
#include <QString>

namespace trevant::demobbs {

// Lines end in LF CR on this BBS, as on the servers it imitates.
inline const QByteArray Eol = "\n\r";
inline const QByteArray Cls = "\x1b[H\x1b[J";

// GBK bytes of UTF-8 source text: every text the BBS sends is GBK, so
// every literal with more than ASCII in it is written "..."_gbk.
QByteArray toGbk(const char *utf8);
QByteArray toGbk(const QString &text);
QByteArray operator""_gbk(const char *utf8, size_t length);

// Length of the unit that starts at byte i: a whole CSI escape sequence,
// a GBK pair, or one byte.
qsizetype unitLength(const QByteArray &s, qsizetype i);
bool isEscapeAt(const QByteArray &s, qsizetype i);

// Whether the two bytes are a character of GBK: typed text keeps only
// these, so that all the BBS shows again is GBK.
bool isGbkPair(unsigned char lead, unsigned char trail);

// Columns a line takes on the screen; escape sequences take none.
int displayWidth(const QByteArray &s);
// The longest prefix at most `width` columns wide, cut between units.
QByteArray fitWidth(const QByteArray &s, int width);
// fitWidth, then spaces up to `width` columns.
QByteArray padTo(const QByteArray &s, int width);
// Splits a line into pieces of at most `width` columns.
QList<QByteArray> wrapLine(const QByteArray &s, int width);

// The number right-aligned in `width` columns.
QByteArray justified(qint64 n, int width);

// ESC [ row ; col H for 0-based row and column.
QByteArray moveTo(int row, int col = 0);

// Keeps what may stay in a stored text: printable bytes, GBK, tabs and
// colour sequences (ESC [ digits ; ... m). Other control bytes and escape
// sequences are dropped, so a post cannot move other readers' cursors or
// switch their terminal modes.
QByteArray cleanLine(const QByteArray &line);

} // namespace trevant::demobbs
