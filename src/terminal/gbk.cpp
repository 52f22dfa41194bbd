#include "terminal/gbk.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace gbk {

QString decode(const char *data, qsizetype len)
{
    QStringDecoder dec("GBK");
    return dec.decode(QByteArrayView(data, len));
}

QString decode(const QByteArray &bytes)
{
    return decode(bytes.constData(), bytes.size());
}

QByteArray encode(const QString &text)
{
    QStringEncoder enc("GBK", QStringEncoder::Flag::Default);
    QByteArray out = enc.encode(text);
    return out;
}

QString unencodable(const QString &text)
{
    // The conversion runs when its result is taken.
    QStringEncoder whole("GBK");
    const QByteArray bytes = whole.encode(text);
    if (!whole.hasError())
        return {};
    QString missing;
    for (qsizetype i = 0; i < text.size();) {
        const bool pair = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        const QString ch = text.mid(i, pair ? 2 : 1);
        QStringEncoder one("GBK");
        const QByteArray encoded = one.encode(ch);
        if (one.hasError() && !missing.contains(ch))
            missing += ch;
        i += ch.size();
    }
    return missing;
}

QChar decodePair(unsigned char lead, unsigned char trail)
{
    // Pairs are decoded often while painting; a table filled once on first
    // use keeps that to an array lookup.
    static const QString table = [] {
        QString t(128 * 256, QChar(0xFFFD));
        // Stateless: an incomplete pair yields a replacement character
        // instead of waiting for more bytes.
        QStringDecoder dec("GBK", QStringConverter::Flag::Stateless);
        for (int l = 0x80; l < 0x100; ++l) {
            for (int r = 0; r < 0x100; ++r) {
                const char pair[2] = {char(l), char(r)};
                const QString s = dec.decode(QByteArrayView(pair, 2));
                if (s.size() == 1 && s[0] != QChar(0xFFFD))
                    t[(l - 0x80) * 256 + r] = s[0];
            }
        }
        return t;
    }();
    if (lead < 0x80)
        return QChar(0xFFFD);
    return table[(lead - 0x80) * 256 + trail];
}

} // namespace gbk
