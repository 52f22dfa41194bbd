#pragma once
// A deliberately literal implementation of the article text operations:
// every search starts at byte 0 and every change rebuilds the text. It is
// slow and has no guards; the differential tests compare the real
// implementation against it. Each function returns false when it gave up
// because the literal loop ran past its step budget (it would not end, or
// not soon), and the test then skips that case.

#include <QByteArray>

namespace naive {

inline constexpr int StepBudget = 4000;
inline constexpr qsizetype SizeBudget = 20000;

inline bool isLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

inline bool replaceAll(QByteArray &t, const QByteArray &p, const QByteArray &r,
                       bool unlessTag = false, int stepBudget = StepBudget)
{
    if (p.isEmpty())
        return true;
    for (int steps = 0;; ++steps) {
        if (steps > stepBudget || t.size() > SizeBudget)
            return false;
        const qsizetype i = t.indexOf(p);
        if (i < 0)
            return true;
        t.remove(i, p.size());
        if (!(unlessTag && i > 0 && t[i - 1] == '>'))
            t.insert(i, r);
    }
}

inline bool replaceAllSafe(QByteArray &t, const QByteArray &p, const QByteArray &r)
{
    if (p.isEmpty())
        return true;
    if (!r.contains(p))
        return replaceAll(t, p, r);
    return replaceAll(t, p, "%ZEBRIN%") && replaceAll(t, "%ZEBRIN%", r);
}

inline void escapeHtml(QByteArray &t)
{
    QByteArray out;
    for (char c : t)
        out += c == '<' ? QByteArray("&lt;") : c == '>' ? QByteArray("&gt;")
                                             : c == '&' ? QByteArray("&amp;") : QByteArray(1, c);
    t = out;
}

inline void stripAnsi(QByteArray &t)
{
    for (;;) {
        const qsizetype i = t.indexOf("\x1b[");
        if (i < 0 || i + 2 >= t.size())
            return;
        qsizetype k = i + 2;
        while (k < t.size() && !isLetter(t[k]))
            ++k;
        if (k >= t.size())
            return;
        const bool col1 = t[k] == 'H' && t[k - 1] == '1';
        t.remove(i, k - i + 1);
        if (col1)
            t.insert(i, "\r\n");
    }
}

inline void convertAnsiToHTML(QByteArray &t)
{
    static const char *const table[][2] = {
        {"1h", "<p>"},
        {"32m", "<font color=green>"},
        {"31m", "<font color=red>"},
        {"30m", "<font color=black>"},
        {"33m", "<b>"},
        {"34m", "<font color=blue>"},
        {"35m", "<font color=Magenta>"},
        {"36m", "<font color=gray>"},
    };
    for (;;) {
        const qsizetype i = t.indexOf("\x1b[");
        if (i < 0)
            return;
        auto d = [&](int k) -> char { return i + k < t.size() ? t[i + k] : '\0'; };
        auto digit = [](char c) { return c >= '0' && c <= '9'; };
        int start = 0, end = 0;
        if (isLetter(d(2))) {
            end = 2;
        } else if (isLetter(d(4))) {
            start = 1;
            end = 4;
        }
        for (int k = 2; k <= 12; ++k) {
            if (d(k) == ';')
                start = k;
            if (isLetter(d(k)) && (digit(d(k - 1)) || d(k - 1) == '[')) {
                end = k;
                break;
            }
        }
        QByteArray tail = end > start ? t.mid(i + start + 1, end - start) : QByteArray();
        tail = tail.left(9);
        for (char &c : tail)
            if (c >= 'A' && c <= 'Z')
                c = char(c + 32);
        t.remove(i, end + 1);
        for (const auto &row : table) {
            if (tail.contains(row[0])) {
                t.insert(i, row[1]);
                break;
            }
        }
    }
}

} // namespace naive
