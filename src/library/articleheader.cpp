/*
 * Strips terminal escape sequences from GBK article text and reads the author, board, title and
 * date from the header lines at its top. ReadArticleHeader strips and decodes only the first 4096
 * bytes, then matches each of the first eight lines against three patterns.
 */
#include "library/articleheader.h"

#include "terminal/gbk.h"

#include <QRegularExpression>
#include <QStringList>

namespace trevant {

QByteArray StripEscapes(const QByteArray &t)
{
    QByteArray out;
    out.reserve(t.size());
    for (qsizetype i = 0; i < t.size(); ++i) {
        if (t[i] != '\x1b') {
            out += t[i];
            continue;
        }
        // ESC [ parameters final-letter; ESC and one character otherwise.
        if (i + 1 < t.size() && t[i + 1] == '[') {
            qsizetype j = i + 2;
            // Scans to the final byte in '@'..'~'; the for loop's ++i then steps past it. An
            // unterminated sequence drops the rest of the text.
            while (j < t.size() && !((t[j] >= '@' && t[j] <= '~')))
                ++j;
            i = j;
        } else {
            ++i;
        }
    }
    return out;
}

TArticleHeader ReadArticleHeader(const QByteArray &gbkText)
{
    TArticleHeader h;
    // The header is in the first lines; the rest is not looked at.
    const QString head = gbk::decode(StripEscapes(gbkText.left(4096)));
    const QStringList lines = head.split(QRegularExpression(QStringLiteral("[\r\n]+")));
    static const QRegularExpression from(QStringLiteral("^\\s*发信人:\\s*(.*?)(?:,\\s*信区:\\s*(\\S+))?\\s*$"));
    static const QRegularExpression title(QStringLiteral("^\\s*标\\s*题:\\s*(.*?)\\s*$"));
    // The date is the text inside the first half-width or full-width parentheses of the station
    // line.
    static const QRegularExpression station(QStringLiteral("^\\s*发信站:[^(（]*[(（]([^)）]*)[)）]"));
    for (const QString &line : lines.mid(0, 8)) {
        // Only the first match of each kind is kept: a second sender line fails the Author check
        // and falls through to the title and station patterns.
        if (auto m = from.match(line); m.hasMatch() && h.Author.isEmpty()) {
            h.Author = m.captured(1).trimmed();
            h.Board = m.captured(2).trimmed();
        } else if (auto m = title.match(line); m.hasMatch() && h.Title.isEmpty()) {
            h.Title = m.captured(1);
        } else if (auto m = station.match(line); m.hasMatch() && h.Date.isEmpty()) {
            h.Date = m.captured(1).trimmed();
        }
    }
    return h;
}

} // namespace trevant
