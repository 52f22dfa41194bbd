/*
 * Expands one format button's template line into the bytes to insert, asking for the "***" answer
 * first and then filling the line-break and side-panel placeholders.
 */
#include "editor/templates.h"

#include "text/textops.h"

namespace trevant {

QString TemplateQuestionCaption(const QString &hint)
{
    return hint.isEmpty() ? QStringLiteral("请输入地址或文字") : hint;
}

std::optional<QByteArray> ExpandFormatButton(const QList<QByteArray> &templates, int tag,
                                             const QString &hint, TFormatRow row,
                                             const TTemplateChoices &choices,
                                             const TAskText &ask)
{
    // A Tag below zero or past the template file's last line inserts nothing.
    if (tag < 0 || tag >= templates.size())
        return std::nullopt;
    QByteArray text = templates[tag];
    if (text.contains("***")) {
        // With no ask callback the answer is empty, so a template holding "***" then inserts
        // nothing.
        const QByteArray answer = ask ? ask(TemplateQuestionCaption(hint)) : QByteArray();
        if (answer.isEmpty())
            return std::nullopt;
        ReplaceAllSafe(text, "***", answer);
    }
    ReplaceAllSafe(text, "\\n", row == TFormatRow::Html ? QByteArrayView("\r\n") : "\n");
    ReplaceAllSafe(text, "%NAME%", choices.FontName);
    ReplaceAllSafe(text, "%SIZE%",
                   choices.SizeText == DefaultSize ? QByteArrayView() : choices.SizeText);
    ReplaceAllSafe(text, "%COLOR%", choices.ColorName);
    return text;
}

} // namespace trevant
