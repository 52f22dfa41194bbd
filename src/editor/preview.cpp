#include "editor/preview.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string_view>

namespace trevant {

namespace {

bool isLead(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x81 && u <= 0xFE;
}

// Bytes of the character at i: a GBK pair, or one byte.
qsizetype charWidth(QByteArrayView text, qsizetype i)
{
    return isLead(text[i]) && i + 1 < text.size() ? 2 : 1;
}

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool sameName(QByteArrayView a, std::string_view b)
{
    return a.size() == qsizetype(b.size()) &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == y; });
}

bool isNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*';
}

// A value or an address as the text of an attribute (and of a link).
QByteArray attribute(QByteArrayView value)
{
    QByteArray out;
    out.reserve(value.size());
    for (char c : value) {
        switch (c) {
        case '"': out += "&quot;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

// --- board markup

enum class TKind {
    Plain,   // [x] and [/x], no value
    Valued,  // [x=value] and [/x]
    Address, // [x]address[/x], written as one element
};

struct TBoardTag {
    std::string_view Name;
    TKind Kind;
    const char *Open;  // "%v" stands for the value or the address
    const char *Close; // Plain and Valued only; nullptr: no closing tag
};

// The board's markup, as the board row's templates write it.
constexpr TBoardTag BoardTags[] = {
    {"b", TKind::Plain, "<b>", "</b>"},
    {"i", TKind::Plain, "<i>", "</i>"},
    {"u", TKind::Plain, "<u>", "</u>"},
    {"s", TKind::Plain, "<s>", "</s>"},
    {"quote", TKind::Plain, "<blockquote>", "</blockquote>"},
    {"code", TKind::Plain, "<pre>", "</pre>"},
    {"list", TKind::Plain, "<ul>", "</ul>"},
    {"*", TKind::Plain, "<li>", nullptr},
    {"hr", TKind::Plain, "<hr>", nullptr},
    {"color", TKind::Valued, "<font color=\"%v\">", "</font>"},
    {"font", TKind::Valued, "<font face=\"%v\">", "</font>"},
    {"size", TKind::Valued, "<font size=\"%v\">", "</font>"},
    {"align", TKind::Valued, "<div align=\"%v\">", "</div>"},
    {"url", TKind::Valued, "<a href=\"%v\" target=_blank>", "</a>"},
    {"url", TKind::Address, "<a href=\"%v\" target=_blank>%v</a>", nullptr},
    {"img", TKind::Address, "<img src=\"%v\" alt=\"\" border=0>", nullptr},
    {"email", TKind::Address, "<a href=\"mailto:%v\">%v</a>", nullptr},
    {"iframe", TKind::Address, "<iframe src=\"%v\" width=100% height=400 frameborder=0></iframe>",
     nullptr},
    // Media and documents: the preview links them rather than plays them.
    {"flash", TKind::Address, "<a href=\"%v\" target=_blank>%v</a>", nullptr},
    {"rm", TKind::Address, "<a href=\"%v\" target=_blank>%v</a>", nullptr},
    {"ra", TKind::Address, "<a href=\"%v\" target=_blank>%v</a>", nullptr},
    {"mp", TKind::Address, "<a href=\"%v\" target=_blank>%v</a>", nullptr},
    {"pdf", TKind::Address, "<a href=\"%v\" target=_blank>%v</a>", nullptr},
};

// Values longer than this are no markup anyone typed.
constexpr qsizetype MaxValue = 2048;

struct TParsedTag {
    bool Closing = false;
    QByteArrayView Name;
    std::optional<QByteArrayView> Value; // after "=", possibly empty
    qsizetype End = 0;                   // just past "]"
};

// A tag "[name]", "[/name]" or "[name=value]" starting at text[at] == '['.
std::optional<TParsedTag> parseTag(QByteArrayView text, qsizetype at)
{
    TParsedTag t;
    qsizetype p = at + 1;
    if (p < text.size() && text[p] == '/') {
        t.Closing = true;
        ++p;
    }
    const qsizetype nameStart = p;
    while (p < text.size() && isNameChar(text[p]))
        ++p;
    if (p == nameStart || p >= text.size())
        return std::nullopt;
    t.Name = text.sliced(nameStart, p - nameStart);
    if (text[p] == '=' && !t.Closing) {
        const qsizetype valueStart = ++p;
        while (p < text.size() && text[p] != ']') {
            if (text[p] == '[' || text[p] == '\r' || text[p] == '\n' || p - valueStart > MaxValue)
                return std::nullopt;
            p += charWidth(text, p);
        }
        if (p >= text.size())
            return std::nullopt;
        t.Value = text.sliced(valueStart, p - valueStart);
    }
    if (text[p] != ']')
        return std::nullopt;
    t.End = p + 1;
    return t;
}

// Where "[/name]" begins at or after from, on character boundaries; -1 if nowhere.
qsizetype findClosing(QByteArrayView text, qsizetype from, QByteArrayView name)
{
    for (qsizetype p = from; p < text.size(); p += charWidth(text, p)) {
        if (text[p] != '[')
            continue;
        const std::optional<TParsedTag> t = parseTag(text, p);
        if (t && t->Closing && t->Name.compare(name, Qt::CaseInsensitive) == 0)
            return p;
    }
    return -1;
}

const TBoardTag *findTag(QByteArrayView name, bool hasValue, bool closing)
{
    for (const TBoardTag &t : BoardTags) {
        if (!sameName(name, t.Name))
            continue;
        // An address tag takes a value and ignores it ([flash=400,300]);
        // "url" with a value is the valued kind, listed first.
        const bool fits = t.Kind == TKind::Address || (t.Kind == TKind::Valued) == hasValue;
        if (closing ? t.Close != nullptr : fits)
            return &t;
    }
    return nullptr;
}

QByteArray fill(const char *pattern, QByteArrayView value)
{
    QByteArray out(pattern);
    out.replace("%v", attribute(value));
    return out;
}

// --- line breaks

// Elements that begin a line of their own: a break beside them adds nothing.
constexpr std::string_view BlockElements[] = {
    "p",     "div",   "br",    "hr",    "ul",      "ol",         "li",   "dl", "dt",
    "dd",    "table", "thead", "tbody", "tfoot",   "tr",         "td",   "th", "caption",
    "pre",   "h1",    "h2",    "h3",    "h4",      "blockquote", "h5",   "h6", "center",
};

bool isBlockElement(QByteArrayView name)
{
    return std::any_of(std::begin(BlockElements), std::end(BlockElements),
                       [name](std::string_view b) { return sameName(name, b); });
}

// The element name of the tag at text[at] == '<' ("/" of an end tag skipped).
QByteArrayView tagName(QByteArrayView text, qsizetype at, bool *closing = nullptr)
{
    qsizetype p = at + 1;
    const bool end = p < text.size() && text[p] == '/';
    if (closing)
        *closing = end;
    if (end)
        ++p;
    const qsizetype start = p;
    while (p < text.size() && isNameChar(text[p]) && text[p] != '*')
        ++p;
    return text.sliced(start, p - start);
}

bool isLineBreak(char c)
{
    return c == '\r' || c == '\n';
}

// The line starting at from begins (after blanks) with a block element's tag.
bool lineStartsWithBlock(QByteArrayView text, qsizetype from)
{
    qsizetype p = from;
    while (p < text.size() && (text[p] == ' ' || text[p] == '\t'))
        ++p;
    return p < text.size() && text[p] == '<' && isBlockElement(tagName(text, p));
}

} // namespace

QByteArray BoardMarkupToHtml(QByteArrayView text)
{
    QByteArray out;
    out.reserve(text.size() + text.size() / 4);
    qsizetype i = 0;
    while (i < text.size()) {
        if (text[i] != '[') {
            const qsizetype w = charWidth(text, i);
            out.append(text.sliced(i, w));
            i += w;
            continue;
        }
        const std::optional<TParsedTag> t = parseTag(text, i);
        const TBoardTag *tag = t ? findTag(t->Name, t->Value.has_value(), t->Closing) : nullptr;
        if (!tag) {
            out += '[';
            ++i;
            continue;
        }
        if (t->Closing) {
            out += tag->Close;
            i = t->End;
            continue;
        }
        if (tag->Kind != TKind::Address) {
            out += fill(tag->Open, t->Value.value_or(QByteArrayView()));
            i = t->End;
            continue;
        }
        const qsizetype close = findClosing(text, t->End, t->Name);
        if (close < 0) {
            out += '[';
            ++i;
            continue;
        }
        out += fill(tag->Open, text.sliced(t->End, close - t->End).trimmed());
        i = parseTag(text, close)->End;
    }
    return out;
}

QByteArray ShowLineBreaks(QByteArrayView html)
{
    QByteArray out;
    out.reserve(html.size() + html.size() / 8);
    int preDepth = 0;
    bool lineEndsWithBlock = false; // the last thing on this line is a block tag
    qsizetype i = 0;
    while (i < html.size()) {
        const char c = html[i];
        if (c == '<') {
            // A whole tag; its attributes may hold anything but ">".
            bool closing = false;
            const QByteArrayView name = tagName(html, i, &closing);
            qsizetype end = html.indexOf('>', i);
            end = end < 0 ? html.size() : end + 1;
            out.append(html.sliced(i, end - i));
            i = end;
            if (sameName(name, "pre"))
                preDepth = std::max(0, preDepth + (closing ? -1 : 1));
            lineEndsWithBlock = isBlockElement(name);
            continue;
        }
        if (isLineBreak(c)) {
            const qsizetype width = c == '\r' && i + 1 < html.size() && html[i + 1] == '\n' ? 2 : 1;
            const qsizetype next = i + width;
            const bool keep = preDepth > 0 || lineEndsWithBlock || next >= html.size() ||
                              lineStartsWithBlock(html, next);
            if (!keep)
                out += "<br>";
            out.append(html.sliced(i, width));
            i = next;
            lineEndsWithBlock = false;
            continue;
        }
        const qsizetype w = charWidth(html, i);
        out.append(html.sliced(i, w));
        if (c != ' ' && c != '\t')
            lineEndsWithBlock = false;
        i += w;
    }
    return out;
}

QByteArray PreviewMarkup(QByteArrayView editorText)
{
    if (editorText.contains("<html>") || editorText.contains("<HTML>"))
        return editorText.toByteArray();
    return ShowLineBreaks(BoardMarkupToHtml(editorText));
}

} // namespace trevant
