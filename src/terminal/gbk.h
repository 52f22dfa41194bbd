#pragma once
// The one place where GBK bytes meet Unicode. Every byte string of the
// program stays GBK; text is decoded only to show it in a Qt widget, paint a
// glyph or put it on the clipboard, and encoded on the way back in.

#include <QByteArray>
#include <QString>

namespace gbk {

// Decodes GBK bytes; invalid sequences become U+FFFD.
QString decode(const QByteArray &bytes);
QString decode(const char *data, qsizetype len);
// Encodes to GBK; characters GBK cannot hold become '?'.
QByteArray encode(const QString &text);
// The characters of the text that GBK cannot hold (an emoji, say), each
// once, in order; empty when all of it encodes.
QString unencodable(const QString &text);
// Decodes one two-byte character (lead byte 0x80 or above); U+FFFD when the
// pair is not a GBK character.
QChar decodePair(unsigned char lead, unsigned char trail);

} // namespace gbk
