#pragma once
// Link search on one screen row of bytes: the word under a column, and
// whether it is a web, mail or host address.

namespace trevant {

struct TUrlMatch {
    bool found = false;
    int StartCol = 0; // first column of the word
    int EndCol = 0;   // the column after its last
};

// row holds `cols` bytes. A word is bounded by bytes of 0x80 or above and
// by space " ( ) , ; < > [ ] { }; the column itself must lie inside it.
TUrlMatch SearchURL(const unsigned char *row, int cols, int col);

// The address rules alone, for a word already cut out of a row.
bool IsUrlWord(const char *word, int len);

} // namespace trevant
