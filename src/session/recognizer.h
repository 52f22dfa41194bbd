#pragma once
// Screen recognition: where the user is on the BBS, read from three rows of
// the terminal screen. A pure function of the rows, the keyword table and
// what was known before the block; the caller carries out the actions.
//
// The tests, in this order (a later match overrides an earlier one):
//   1  row 0        message        notice := 1, show the terminal page, notify; stop
//   2  rows-2 / 0   mail           notice := 2
//   3  rows-2       editor         state 8, open the post writer once; stop
//   4  -            -              state 13 (nothing below matched)
//   5  row 0        main-menu      state 1
//   6  row 0        board-groups   state 2
//   7  row 0        board-list     state 3
//   8  row 0        article-list   state 4
//   9  row 0        reading        state 5
//  10  rows-2       more-below     state 6; the status line is cut from the block
//  11  row 1        digest         state 12
//  12  -            -              notify when a message or mail was ever seen
//  13  row 0        post-mode      state 9; the post writer may open again
//  14  rows-2       article-end    state 7
//  15  rows-2       help           state 8
// A stopped call (steps 1 and 3) changes nothing else: no later test, no
// status text, no capture; only the message of step 1 notifies.

#include "session/screenkeywords.h"

#include <QByteArrayView>

#include <cstdint>

namespace trevant {

// Each row's text as a zero-terminated string reads it: up to its first
// zero byte.
struct TScreenRows {
    QByteArrayView Top;    // row 0
    QByteArrayView Second; // row 1
    QByteArrayView Bottom; // row rows-2
};

// What the recogniser remembers between blocks.
struct TScreenMemory {
    int8_t State = 0;              // BBSState
    uint8_t NoticeKind = 0;        // 0 nothing, 1 a message, 2 mail; never reset
    bool PostWriterOpened = false; // the post writer opened for this editor session
    bool operator==(const TScreenMemory &) const = default;
};

struct TRecognition {
    TScreenMemory Next;
    bool Stopped = false;       // step 1 or 3 ended the call
    bool ShowTerminal = false;  // step 1: bring the terminal page to front
    bool OpenPostWriter = false;// step 3, the first time
    bool MoreBelow = false;     // step 10 matched: cut the status line
    bool ArticleEnd = false;    // step 14 matched
    bool Notify = false;        // step 1, or step 12 reached with a notice seen
};

TRecognition RecogniseScreen(const TScreenRows &rows, const TScreenMemory &previous,
                             const TScreenKeywords &keywords);

// The first keyword of the list found in the text, or an empty view.
QByteArrayView FindKeyword(QByteArrayView text, const QList<QByteArray> &words);

} // namespace trevant
