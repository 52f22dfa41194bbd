/*
 * Decides whether the word around a column of a screen row is a link. SearchURL widens the column
 * to the run of bytes between terminators, and IsUrlWord judges the word. IsUrlWord removes a
 * known scheme at the start of the word. It then checks the rest as a mail address when the scheme
 * is mailto or an '@' comes after the first character, and as a host name with an optional port
 * and path otherwise. Both checks need a final label of 2 to 4 letters, but a host name with three
 * or more dots passes without one.
 */
#include "terminal/searchurl.h"

#include <cstring>
#include <string>

namespace trevant {

namespace {

bool isTerminator(unsigned char b)
{
    // Bytes of 0x80 or above end a word, so GBK text next to a link stays out of it. The b != 0
    // test is needed because strchr would find a NUL byte in the set's own terminator.
    return b >= 0x80 || (b != 0 && std::strchr(" \"(),;<>[]{}", b) != nullptr);
}

bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}
bool isAlnum(char c)
{
    return isLetter(c) || isDigit(c);
}

// The range is half-open, from `from` up to but not including `to`. An empty range counts as all
// letters.
bool allLetters(const std::string &s, size_t from, size_t to)
{
    for (size_t i = from; i < to; ++i)
        if (!isLetter(s[i]))
            return false;
    return true;
}

// name@label(.label)+ where the last label is 2 to 4 letters.
bool isMailAddress(const std::string &s)
{
    size_t i = 0;
    while (i < s.size() && (isAlnum(s[i]) || s[i] == '.'))
        ++i;
    // The name must be non-empty and must be followed by '@'.
    if (i == 0 || i >= s.size() || s[i] != '@')
        return false;
    ++i;
    int labels = 0;
    size_t labelStart = i;
    for (;;) {
        labelStart = i;
        while (i < s.size() && isAlnum(s[i]))
            ++i;
        if (i == labelStart)
            return false;
        ++labels;
        if (i == s.size())
            break;
        if (s[i] != '.')
            return false;
        ++i;
    }
    const size_t len = s.size() - labelStart;
    return labels >= 2 && len >= 2 && len <= 4 && allLetters(s, labelStart, s.size());
}

// label(.label)+ [":" port] ["/" path]
bool isHostAddress(const std::string &s)
{
    auto labelChar = [](char c) { return isAlnum(c) || c == '-' || c == '_'; };
    size_t i = 0;
    if (i >= s.size() || !isAlnum(s[i]))
        return false;
    while (i < s.size() && labelChar(s[i]))
        ++i;
    int dots = 0;
    size_t lastLabel = 0, lastLabelEnd = 0;
    while (i < s.size() && s[i] == '.') {
        ++i;
        if (i >= s.size() || !isAlnum(s[i]))
            return false; // a word cannot end on a dot or an empty label
        lastLabel = i;
        while (i < s.size() && labelChar(s[i]))
            ++i;
        lastLabelEnd = i;
        ++dots;
    }
    if (dots == 0)
        return false;
    // A port, if present, may hold letters as well as digits.
    if (i < s.size() && s[i] == ':') {
        ++i;
        while (i < s.size() && isAlnum(s[i]))
            ++i;
    }
    if (i < s.size() && s[i] == '/') {
        ++i;
        // strchr would match a NUL byte against the set's own terminator.
        while (i < s.size() && (isAlnum(s[i]) || (s[i] != 0 && std::strchr("%&-./=?@_~", s[i]))))
            ++i;
    }
    // Any character outside these parts rejects the word.
    if (i != s.size())
        return false;
    const size_t len = lastLabelEnd - lastLabel;
    return (len >= 2 && len <= 4 && allLetters(s, lastLabel, lastLabelEnd)) || dots >= 3;
}

} // namespace

bool IsUrlWord(const char *word, int len)
{
    // Words of 4 bytes or fewer are never links.
    if (len <= 4)
        return false;
    std::string w(word, size_t(len));
    // The lowercase copy is used only to find the scheme. The checks run on the original word.
    std::string lower = w;
    for (char &c : lower)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');

    static const char *const Schemes[] = {"http://", "ftp://",    "mailto:", "mms://",
                                          "news://", "telnet://", "rstp://", "https://"};
    const char *scheme = nullptr;
    size_t at = std::string::npos;
    // The schemes are tried in list order, and each may match anywhere in the word. Only a match
    // at position 0 is removed from the word.
    for (const char *s : Schemes) {
        at = lower.find(s);
        if (at != std::string::npos) {
            scheme = s;
            break;
        }
    }
    bool mail = false;
    if (scheme && at == 0) {
        w.erase(0, std::strlen(scheme));
        mail = std::strcmp(scheme, "mailto:") == 0;
    } else {
        // An '@' at position 0 does not count. A mailto found after the start makes the whole
        // unstripped word a mail check, which then fails on the ':'.
        mail = w.find('@', 1) != std::string::npos
               || (scheme && std::strcmp(scheme, "mailto:") == 0);
    }
    return mail ? isMailAddress(w) : isHostAddress(w);
}

// The match is empty when the column is outside the row or lies on a terminator. EndCol is one
// past the word's last byte.
TUrlMatch SearchURL(const unsigned char *row, int cols, int col)
{
    TUrlMatch m;
    if (col < 0 || col >= cols || isTerminator(row[col]))
        return m;
    int start = col;
    while (start > 0 && !isTerminator(row[start - 1]))
        --start;
    int end = col + 1;
    while (end < cols && !isTerminator(row[end]))
        ++end;
    if (IsUrlWord(reinterpret_cast<const char *>(row) + start, end - start)) {
        m.found = true;
        m.StartCol = start;
        m.EndCol = end;
    }
    return m;
}

} // namespace trevant
