#pragma once
// What the library files an article under, read from the header lines the
// Firebird family puts at an article's top:
//   发信人: trevant (特雷文), 信区: Test
//   标  题: 短文一：你好，世界
//   发信站: 日月光华 (2026年12月13日08:45:48 星期天), 站内信件
// Escape sequences in the text are skipped; a line that is missing leaves
// its fields empty.

#include <QByteArray>
#include <QString>

namespace trevant {

struct TArticleHeader {
    QString Author, Board, Title, Date;
};

TArticleHeader ReadArticleHeader(const QByteArray &gbkText);

// The text without its escape sequences (GBK bytes kept as they are).
QByteArray StripEscapes(const QByteArray &gbkText);

} // namespace trevant
