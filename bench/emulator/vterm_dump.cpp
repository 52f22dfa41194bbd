// The peer of trevant-vtdump for the benchmark: the same files, in the same
// 2048-byte blocks, through libvterm's screen layer (25 x 80, 8-bit input),
// then the rows, a word per cell and the cursor printed, so that both
// processes do the same work from start to exit.
//
//   vterm-dump FILE...

#include <cstdio>
#include <string>

extern "C" {
#include <vterm.h>
}

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: vterm-dump FILE...\n");
        return 2;
    }
    const int rows = 25, cols = 80;
    VTerm *vt = vterm_new(rows, cols);
    vterm_set_utf8(vt, 0);
    VTermScreen *vs = vterm_obtain_screen(vt);
    vterm_screen_reset(vs, 1);

    char block[2048];
    for (int i = 1; i < argc; ++i) {
        FILE *f = std::fopen(argv[i], "rb");
        if (!f) {
            std::fprintf(stderr, "vterm-dump: cannot read %s\n", argv[i]);
            return 1;
        }
        size_t n;
        while ((n = std::fread(block, 1, sizeof block, f)) > 0)
            vterm_input_write(vt, block, n);
        std::fclose(f);
    }

    std::string out;
    VTermScreenCell cell;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            vterm_screen_get_cell(vs, VTermPos{r, c}, &cell);
            const uint32_t ch = cell.chars[0] ? cell.chars[0] : ' ';
            out += ch < 0x80 ? char(ch) : '?';
        }
        out += '\n';
    }
    out += "--\n";
    char word[8];
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            vterm_screen_get_cell(vs, VTermPos{r, c}, &cell);
            std::snprintf(word, sizeof word, c ? " %04x" : "%04x",
                          unsigned(cell.attrs.bold | cell.attrs.reverse << 1 | cell.attrs.blink << 2));
            out += word;
        }
        out += '\n';
    }
    VTermPos cursor;
    vterm_state_get_cursorpos(vterm_obtain_state(vt), &cursor);
    out += "cursor " + std::to_string(cursor.row) + " " + std::to_string(cursor.col) + "\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    vterm_free(vt);
    return 0;
}
