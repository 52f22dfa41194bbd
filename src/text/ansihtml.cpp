/*
 * Turns terminal escape sequences in an article into HTML in two ways, and reads and applies the
 * user's replace rules. The plain conversion hands each ESC "[" position to convertOne through
 * RewriteAll; convertOne picks the sequence's tail and looks it up in Table. The terminal
 * conversion walks the text once, folds colour parameters into a TSgr state, and opens a span only
 * when text follows a change of that state. It passes every other sequence through the plain
 * conversion one at a time. TerminalColourStyle writes the CSS for the class names that
 * TSgr::classes produces.
 */
#include "text/ansihtml.h"

#include "text/rewrite.h"
#include "text/textops.h"
#include "terminal/palette.h"

#include <algorithm>
#include <cstring>

namespace trevant {

namespace {

// Tried top to bottom, and the first key contained in the tail wins.
const TAnsiTag Table[] = {
    {"1h", "<p>"},
    {"32m", "<font color=green>"},
    {"31m", "<font color=red>"},
    {"30m", "<font color=black>"},
    {"33m", "<b>"},
    {"34m", "<font color=blue>"},
    {"35m", "<font color=Magenta>"},
    {"36m", "<font color=gray>"},
};

// The final letter is looked for at offsets 2..LastOffset.
constexpr qsizetype LastOffset = 12;
// The tail buffer holds at most this many bytes, so a key must lie within the first 9 bytes after
// the start.
constexpr qsizetype TailMax = 9;

bool isLetter(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isDigit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

QByteArrayView tagFor(QByteArrayView tail)
{
    // An empty result makes the caller replace the sequence with nothing.
    for (const TAnsiTag &t : Table)
        if (tail.contains(QByteArrayView(t.Key)))
            return QByteArrayView(t.Html);
    return {};
}

// Called with the cursor at an ESC "[": replaces that sequence.
qsizetype convertOne(detail::TGapText &t)
{
    // Example ESC[1;32m: the ";" at 3 sets start, the "m" at 6 follows a digit and sets end, so
    // the tail is bytes 4-6, "32m", which gives green, and 7 bytes are replaced.
    const char *seq = t.rest();
    const qsizetype n = t.restSize();
    // Past the end counts as neither letter, digit nor ";": 0 is none.
    auto d = [&](qsizetype k) -> unsigned char { return k < n ? seq[k] : 0; };

    qsizetype start = 0, end = 0;
    if (isLetter(d(2))) {
        end = 2;
    } else if (isLetter(d(4))) {
        start = 1;
        end = 4;
    }
    for (qsizetype k = 2; k <= LastOffset; ++k) {
        if (d(k) == ';')
            start = k;
        // With no qualifying letter, end stays 0 unless a pre-check set it; the tail is then empty
        // and replace(1) removes only the ESC.
        if (isLetter(d(k)) && (isDigit(d(k - 1)) || d(k - 1) == '[')) {
            end = k;
            break;
        }
    }

    char tail[TailMax];
    qsizetype tailLen = 0;
    for (qsizetype k = start + 1; k <= end && tailLen < TailMax; ++k) {
        const unsigned char c = d(k);
        tail[tailLen++] = char(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    }
    const QByteArrayView html = tagFor(QByteArrayView(tail, tailLen));
    if (!t.replace(end + 1, html))
        return -1;
    return html.size();
}

} // namespace

std::span<const TAnsiTag> ConversionTable()
{
    return Table;
}

void ConvertAnsiToHTML(QByteArray &text)
{
    detail::RewriteAll(text, "\x1b[", true, GrowthLimit(text.size()), convertOne);
}

namespace {

// The terminal's attributes as colour sequences leave them.
struct TSgr {
    // White on black is the default; classes() writes no fg or bg class for it.
    int Fg = 7, Bg = 0;
    bool Bright = false, Underline = false, Blink = false, Reverse = false;
    bool operator==(const TSgr &) const = default;

    void apply(int code)
    {
        switch (code) {
        case 0: *this = TSgr(); break;
        case 1: Bright = true; break;
        case 4: Underline = true; break;
        case 5: Blink = true; break;
        case 7: Reverse = true; break;
        case 22: Bright = false; break;
        case 24: Underline = false; break;
        case 25: Blink = false; break;
        case 27: Reverse = false; break;
        case 39: Fg = 7; break;
        case 49: Bg = 0; break;
        default:
            if (code >= 30 && code <= 37)
                Fg = code - 30;
            else if (code >= 40 && code <= 47)
                Bg = code - 40;
            else if (code >= 90 && code <= 97) {
                // Bright set by 90-97 stays set until code 0 or 22, like bold.
                Fg = code - 90;
                Bright = true;
            } else if (code >= 100 && code <= 107)
                Bg = code - 100;
        }
    }

    QByteArray classes() const
    {
        // Example: with Reverse and the defaults, fg is 0 and bg is 7, giving "fg0 bg7". Bright
        // under Reverse gets the plain fg class.
        const int fg = Reverse ? Bg : Fg;
        const int bg = Reverse ? Fg : Bg;
        QByteArray c;
        auto add = [&c](const char *name, int n = -1) {
            if (!c.isEmpty())
                c += ' ';
            c += name;
            if (n >= 0)
                c += char('0' + n);
        };
        if (Bright && !Reverse)
            add("fgb", fg);
        else if (fg != 7 || Reverse)
            add("fg", fg);
        if (bg != 0 || Reverse)
            add("bg", bg);
        if (Underline)
            add("ul");
        if (Blink)
            add("blink");
        return c;
    }
};

// The parameters and final byte of ESC "[" ... at the text's start, when
// the sequence is complete within a screen row's worth of bytes.
bool readSequence(QByteArrayView s, QByteArrayView &params, char &final, qsizetype &size)
{
    // A run of parameter bytes reaching this offset fails, so that sequence loses only its ESC.
    constexpr qsizetype MaxSequence = 40;
    qsizetype k = 2;
    while (k < s.size() && k < MaxSequence
           && ((s[k] >= '0' && s[k] <= '9') || s[k] == ';' || s[k] == '?'))
        ++k;
    // A parameter run cut off by the end of the text also fails.
    if (k >= s.size() || !isLetter(static_cast<unsigned char>(s[k])))
        return false;
    params = s.sliced(2, k - 2);
    final = s[k];
    size = k + 1;
    return true;
}

} // namespace

void ConvertAnsiToTerminalHTML(QByteArray &text)
{
    if (!text.contains('\x1b'))
        return;
    QByteArray out;
    out.reserve(text.size() + text.size() / 2);
    // now holds the attributes read so far, and shown holds those of the open span. Colour
    // sequences in a row therefore cost one span, opened at the next text.
    TSgr now, shown;
    bool open = false;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const qsizetype esc = text.indexOf("\x1b[", i);
        const qsizetype textEnd = esc < 0 ? n : esc;
        if (textEnd > i) {
            // Text: in a span of the present attributes.
            if (!open || !(now == shown)) {
                if (open)
                    out += "</span>";
                const QByteArray c = now.classes();
                // Default attributes give no classes and so no span.
                open = !c.isEmpty();
                if (open)
                    out += "<span class=\"" + c + "\">";
                shown = now;
            }
            // Other escapes (ESC 7 and ESC 8 saving and putting back the
            // cursor) are no text.
            for (qsizetype k = i; k < textEnd; ++k) {
                if (text[k] != '\x1b') {
                    out.append(text[k]);
                    continue;
                }
                // ESC plus a byte from "0" to "~" is dropped as a pair. A lone ESC at the end of a
                // run is dropped by itself.
                if (k + 1 < textEnd && text[k + 1] >= '0' && text[k + 1] <= '~')
                    ++k;
            }
        }
        if (esc < 0)
            break;
        QByteArrayView params;
        char final = 0;
        qsizetype size = 0;
        if (!readSequence(QByteArrayView(text).sliced(esc), params, final, size)) {
            // The "[" and what follows it come out as text on the next round.
            i = esc + 1; // only the ESC goes
            continue;
        }
        if (final == 'm') {
            // Each parameter in turn; an empty one is 0.
            int code = 0;
            // Runs one past the end so that the last parameter is applied. "1;31" applies 1, then
            // 31, and empty params apply 0, a reset.
            for (qsizetype k = 0; k <= params.size(); ++k) {
                if (k == params.size() || params[k] == ';') {
                    now.apply(code);
                    code = 0;
                } else if (params[k] >= '0' && params[k] <= '9') {
                    // The cap keeps a long digit run from overflowing; anything above 107 is
                    // ignored by apply anyway.
                    code = std::min(code * 10 + (params[k] - '0'), 1000);
                }
            }
        } else {
            // Other sequences as the table says (the colour keys never
            // match a sequence that is no colour).
            QByteArray seq = QByteArrayView(text).sliced(esc, size).toByteArray();
            ConvertAnsiToHTML(seq);
            // A tag from the table closes the span so that it is not nested inside it; the next
            // text reopens the span because open is false.
            if (open && !seq.isEmpty()) {
                out += "</span>";
                open = false;
            }
            out += seq;
        }
        i = esc + size;
    }
    if (open)
        out += "</span>";
    text = std::move(out);
}

QByteArray TerminalColourStyle()
{
    auto rgb = [](const PalRgb &c) {
        // The three channels packed into one 24-bit number, written as hex and padded to six
        // digits.
        return QByteArray("#") + QByteArray::number((c.r << 16) | (c.g << 8) | c.b, 16).rightJustified(6, '0');
    };
    QByteArray css = "body.terminal{background:" + rgb(DefaultPalette[0])
                     + ";color:" + rgb(DefaultPalette[7]) + "}";
    for (int k = 0; k < 8; ++k) {
        const QByteArray d(1, char('0' + k));
        css += ".fg" + d + "{color:" + rgb(DefaultPalette[k]) + "}";
        // Bright colours are palette entries 8-15.
        css += ".fgb" + d + "{color:" + rgb(DefaultPalette[8 + k]) + ";font-weight:bold}";
        css += ".bg" + d + "{background-color:" + rgb(DefaultPalette[k]) + "}";
    }
    css += ".ul{text-decoration:underline}"
           ".blink{animation:trevant-blink 2s step-end infinite}"
           "@keyframes trevant-blink{50%{visibility:hidden}}";
    return "<style type=text/css>" + css + "</style>";
}

TReplaceRules ReadReplaceRules(const TXmlDocument &document)
{
    TReplaceRules rules;
    const TXmlNode *root = document.root();
    if (!root)
        return rules;
    for (const TXmlNode &rule : root->children())
        if (rule.childCount() == 2)
            rules.append({rule.child(0).text(), rule.child(1).text()});
    return rules;
}

TReplaceRules LoadReplaceRules(const QString &fileName)
{
    TXmlDocument doc;
    doc.loadFromFile(fileName);
    return ReadReplaceRules(doc);
}

TReplaceStatus ApplyReplaceRules(QByteArray &text, const TReplaceRules &rules,
                                 const QByteArray &appPath)
{
    // One limit for all the rules together: each rule on its own could
    // multiply the text again.
    const qsizetype maxSize = GrowthLimit(text.size());
    TReplaceStatus status = TReplaceStatus::Done;
    for (const TReplaceRule &r : rules) {
        QByteArray replacement = r.Replacement;
        ReplaceAll(replacement, "%PATH%", appPath);
        const TReplaceStatus s = ReplaceAllSafe(text, r.Pattern, replacement, maxSize);
        // Rules after the one that hit the limit are not run.
        if (s == TReplaceStatus::SizeLimit)
            return s;
        if (s != TReplaceStatus::Done)
            status = s;
    }
    return status;
}

TReplaceStatus ApplyReplaceRules(QByteArray &text, const TXmlDocument &rules,
                                 const QByteArray &appPath)
{
    return ApplyReplaceRules(text, ReadReplaceRules(rules), appPath);
}

} // namespace trevant
