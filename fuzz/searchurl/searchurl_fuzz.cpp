// Link search on one screen row. The row (the input's bytes, at most a
// line's cells, in a buffer of exactly that size so that a read past the
// row is caught) is searched at every column and a few outside it. The
// found word must hold the column, end at terminators or the row's edges,
// be the same from each of its columns, and agree with an independent
// statement of the address rules written as regular expressions.

#include "../common/fuzzinput.h"

#include "terminal/searchurl.h"
#include "terminal/termscreen.h"

#include <cstring>
#include <memory>
#include <regex>
#include <string>

using namespace trevant;
using namespace trevant::fuzz;

namespace {

bool Terminator(unsigned char b)
{
    return b >= 0x80 || std::string_view(" \"(),;<>[]{}").find(char(b)) != std::string_view::npos;
}

std::string Lower(std::string s)
{
    for (char &c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c + 32);
    return s;
}

bool LooksLikeUrl(std::string word)
{
    if (word.size() <= 4)
        return false;
    static const char *const schemes[] = {"http://", "ftp://",    "mailto:", "mms://",
                                          "news://", "telnet://", "rstp://", "https://"};
    const std::string lower = Lower(word);
    bool mail = false;
    bool prefixed = false;
    for (const char *s : schemes) {
        const size_t at = lower.find(s);
        if (at == std::string::npos)
            continue;
        mail = std::strcmp(s, "mailto:") == 0;
        if (at == 0) {
            word.erase(0, std::strlen(s));
            prefixed = true;
        }
        break;
    }
    if (!prefixed && word.find('@', 1) != std::string::npos)
        mail = true;

    static const std::regex mailRule(
        "[A-Za-z0-9.]+@[A-Za-z0-9]+(\\.[A-Za-z0-9]+)*\\.[A-Za-z]{2,4}");
    static const std::regex hostRule(
        "([A-Za-z0-9][A-Za-z0-9_-]*)((\\.[A-Za-z0-9][A-Za-z0-9_-]*)+)(:[A-Za-z0-9]*)?"
        "(/[A-Za-z0-9%&./=?@_~-]*)?");
    if (mail)
        return std::regex_match(word, mailRule);
    std::smatch m;
    if (!std::regex_match(word, m, hostRule))
        return false;
    // The last label before the port or path: 2 to 4 letters, unless the
    // host has three dots or more.
    const std::string labels = m[2].str();
    const std::string last = labels.substr(labels.rfind('.') + 1);
    static const std::regex shortName("[A-Za-z]{2,4}");
    const auto dots = std::count(labels.begin(), labels.end(), '.');
    return dots >= 3 || std::regex_match(last, shortName);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The whole input as one word, through the rules alone.
    const std::string whole(reinterpret_cast<const char *>(data), size);
    if (size <= 200)
        FUZZ_CHECK(IsUrlWord(whole.data(), int(size)) == LooksLikeUrl(whole));

    const int cols = int(std::min<size_t>(size, MaxCells));
    auto row = std::make_unique<unsigned char[]>(size_t(std::max(cols, 1)));
    std::memcpy(row.get(), data, size_t(cols));

    TUrlMatch current;
    for (int col = -2; col < cols + 2; ++col) {
        const TUrlMatch m = SearchURL(row.get(), cols, col);
        if (col < 0 || col >= cols || Terminator(row[col])) {
            FUZZ_CHECK_MSG(!m.found, "column %d", col);
            continue;
        }
        // The word around the column, found by hand.
        int start = col, end = col + 1;
        while (start > 0 && !Terminator(row[start - 1]))
            --start;
        while (end < cols && !Terminator(row[end]))
            ++end;
        const std::string word(reinterpret_cast<const char *>(row.get()) + start,
                               size_t(end - start));
        FUZZ_CHECK_MSG(m.found == LooksLikeUrl(word), "column %d", col);
        if (!m.found)
            continue;
        FUZZ_CHECK_MSG(m.StartCol == start && m.EndCol == end, "column %d: %d-%d, not %d-%d", col,
                       m.StartCol, m.EndCol, start, end);
        if (col > start)
            FUZZ_CHECK(current.found && current.StartCol == m.StartCol
                       && current.EndCol == m.EndCol);
        current = m;
    }
    return 0;
}
