// trevant-vtdump: feeds captured session bytes through one screen and
// prints what it holds: the rows as text, the attribute words, the cursor.
//
//   trevant-vtdump [--rows N] [--cols N] [--xlat] [--default-highlight] FILE...

#include "telnet/tncnx.h"
#include "terminal/termscreen.h"

#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace trevant;

namespace {

int usage()
{
    std::fprintf(stderr,
                 "usage: trevant-vtdump [--rows N] [--cols N] [--xlat] [--default-highlight] FILE...\n");
    return 2;
}

std::string rowText(const TLine *line, int cols)
{
    QStringDecoder pairDecoder("GBK", QStringConverter::Flag::Stateless);
    std::string out;
    for (int c = 0; c < cols;) {
        const unsigned char b = line->Chars[c];
        if (b < 0x80) {
            out.push_back(char(b));
            ++c;
        } else if (c + 1 < cols) {
            const char pair[2] = {char(b), char(line->Chars[c + 1])};
            out += QString(pairDecoder.decode(QByteArrayView(pair, 2))).toStdString();
            c += 2;
        } else {
            out += "\xEF\xBF\xBD"; // U+FFFD: a lead byte with no cell after it
            ++c;
        }
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    // No application object: the tool needs none, and a run over a small
    // capture is mostly start-up.
    int rows = 25, cols = 80;
    bool xlat = false, highlight = false;
    QStringList files;
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    for (int i = 1; i < args.size(); ++i) {
        const QString &a = args[i];
        if ((a == "--rows" || a == "--cols") && i + 1 < args.size()) {
            bool ok = false;
            const int n = args[++i].toInt(&ok);
            const int limit = a == "--rows" ? MaxRows : MaxCols;
            if (!ok || n < 1 || n > limit) {
                std::fprintf(stderr, "trevant-vtdump: %s must be 1..%d\n", qPrintable(a), limit);
                return 2;
            }
            (a == "--rows" ? rows : cols) = n;
        } else if (a == "--xlat") {
            xlat = true;
        } else if (a == "--default-highlight") {
            highlight = true;
        } else if (a.startsWith("--")) {
            return usage();
        } else {
            files.append(a);
        }
    }
    if (files.isEmpty())
        return usage();

    TTermScreen screen;
    screen.SetRowCount(rows);
    screen.SetColCount(cols);
    if (highlight) {
        screen.SetDefaultHighlight(true);
        screen.SetCurAttr(screen.DefaultAttr());
    }
    if (xlat)
        screen.SetXlatOn(true);

    // Blocks of the size the connection hands the terminal, through the
    // terminal's own write path; the file is read many blocks at a time
    // into one buffer.
    std::vector<char> buffer(size_t(512) * TTnCnx::ChunkMax);
    for (const QString &name : files) {
        const QByteArray path = name.toLocal8Bit();
        std::FILE *f = std::fopen(path.constData(), "rb");
        if (!f) {
            std::fprintf(stderr, "trevant-vtdump: cannot read %s: %s\n", path.constData(), std::strerror(errno));
            return 1;
        }
        size_t got = 0;
        while ((got = std::fread(buffer.data(), 1, buffer.size(), f)) > 0) {
            for (size_t off = 0; off < got; off += TTnCnx::ChunkMax)
                screen.WriteBuffer(buffer.data() + off, qsizetype(std::min<size_t>(TTnCnx::ChunkMax, got - off)));
        }
        const bool failed = std::ferror(f);
        std::fclose(f);
        if (failed) {
            std::fprintf(stderr, "trevant-vtdump: cannot read %s\n", path.constData());
            return 1;
        }
    }

    std::string out;
    for (int r = 0; r < rows; ++r) {
        out += rowText(screen.GetLines(r), cols);
        out += '\n';
    }
    out += "--\n";
    char word[8];
    for (int r = 0; r < rows; ++r) {
        const TLine *line = screen.GetLines(r);
        for (int c = 0; c < cols; ++c) {
            std::snprintf(word, sizeof word, c ? " %04x" : "%04x", line->Attrs[c]);
            out += word;
        }
        out += '\n';
    }
    out += "cursor " + std::to_string(screen.CursorRow()) + " " + std::to_string(screen.CursorCol()) + "\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}
