#include "webview/browserstatus.h"

#include "terminal/gbk.h"

#include <QRegularExpression>

#include <cstdint>

namespace trevant {

std::optional<QString> BrowserProgressText(int progress, int progressMax)
{
    if (progressMax == 0)
        return std::nullopt;
    // The product in 32 bits as the percentage always was (it wraps rather
    // than overflows); the division in 64 so no quotient can trap.
    const int32_t product = int32_t(uint32_t(progress) * 100u);
    const int32_t percent = int32_t(int64_t(product) / progressMax);
    return QStringLiteral("Downloading...:%1% Finished").arg(percent);
}

QString DefaultSaveName(const QString &title)
{
    QString name;
    for (const QChar c : title.simplified()) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            name += QLatin1Char('_');
        else
            name += c;
    }
    while (name.startsWith(QLatin1Char('.')) || name.startsWith(QLatin1Char(' ')))
        name.remove(0, 1);
    name = name.left(80).trimmed();
    return (name.isEmpty() ? QStringLiteral("article") : name) + QStringLiteral(".htm");
}

QString PageArticleTitle(const QByteArray &html)
{
    // The header line stands near the body's start. It is read as the text
    // shows: tags the conversion put into it (and any escape left in a
    // plain page) go first, then the entities are undone.
    QByteArray head = html.left(16384);
    const qsizetype body = head.indexOf("<BODY");
    if (body >= 0)
        head.remove(0, body);
    static const QRegularExpression tag(QStringLiteral("<[^>]*>|\x1b\[[0-9;]*[A-Za-z]"));
    QString text = gbk::decode(head);
    text.remove(tag);
    static const QString label = QStringLiteral("标  题:");
    const qsizetype at = text.indexOf(label);
    if (at < 0)
        return {};
    const qsizetype from = at + label.size();
    qsizetype end = from;
    while (end < text.size() && text[end] != QLatin1Char('\n') && text[end] != QLatin1Char('\r'))
        ++end;
    QString title = text.mid(from, end - from);
    title.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    title.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    title.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    title.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return title.simplified();
}

} // namespace trevant
