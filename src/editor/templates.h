#pragma once
// The editor's format buttons: each button inserts one line of a template
// file (HTMLformat.txt for the HTML row, ORVANEformat.txt for the board
// row), the line whose index is the button's Tag. A template may hold
// these placeholders, expanded in this order:
//   "***"     the text the user enters when asked (every occurrence);
//             an empty answer or a cancelled question inserts nothing
//   "\n"      (backslash, n) a line break: CR LF in the HTML row, LF in
//             the board row
//   "%NAME%"  the chosen font's name
//   "%SIZE%"  the chosen size, or nothing while the size box says "default"
//   "%COLOR%" the chosen colour's name (Black, Maroon, ... White)
// Since the answer goes in first, a "\n" or "%NAME%" the user types is
// expanded as well. Templates and the result are GBK bytes.

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace trevant {

enum class TFormatRow { Html, Board };

// The side panel's choices, as the templates name them (GBK).
struct TTemplateChoices {
    QByteArray FontName;
    QByteArray SizeText;  // "default", "1" ... "7"
    QByteArray ColorName; // see StandardColours()
};

// The size box's first item, which puts no size into a template.
inline constexpr char DefaultSize[] = "default";

// The question's caption when a button has no hint.
QString TemplateQuestionCaption(const QString &hint);

// Asks the user for the text of "***" under the given caption; an empty
// result stands for a cancelled question.
using TAskText = std::function<QByteArray(const QString &caption)>;

// What the button with this Tag inserts at the caret (replacing the
// selection), or nothing at all when the Tag has no template line or the
// question was cancelled. ask is called only for templates holding "***".
std::optional<QByteArray> ExpandFormatButton(const QList<QByteArray> &templates, int tag,
                                             const QString &hint, TFormatRow row,
                                             const TTemplateChoices &choices,
                                             const TAskText &ask);

} // namespace trevant
