#include "webview/browserstatus.h"

#include "article/articlepage.h"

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
    // The header line stands near the body's start; tags the conversion
    // put into it go.
    QByteArray text = html.left(16384);
    const qsizetype body = text.indexOf("<BODY");
    if (body >= 0)
        text.remove(0, body);
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    QString title = ArticleTitle(text);
    title.remove(tag);
    title.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    title.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    title.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return title.simplified();
}

} // namespace trevant
