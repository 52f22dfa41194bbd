#pragma once
// The keywords that tell the BBS screens apart, kept as data so that users
// can add their own BBS's words without a rebuild.
//
// The keyword file (ScreenKeywords.txt in the data folder) is GBK text, one
// keyword per line: a name, "=", the keyword exactly as it stands up to the
// end of the line (spaces included). A name may stand on several lines; any
// of its keywords then matches. Empty lines and lines starting with "#" are
// skipped. A name the file does not mention keeps its built-in keywords.
// A line without "=", with an unknown name or with an empty keyword makes
// the whole file count as broken: the built-in table is used instead.
//
// One line names a key instead of a keyword: first-page-key, the key the
// article reader takes for "to the article's first page" (the whole-article
// download presses it to start from the beginning); built in, "b".

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>
#include <span>

namespace trevant {

// One entry per keyword test of the recogniser, in the recogniser's order.
enum TScreenKey {
    skMessage,      // row 0: an incoming message ("^Z回")
    skMailBottom,   // row rows-2: new mail ("⊙")
    skMailTop,      // row 0: new mail ("您有信件")
    skEditor,       // row rows-2: the BBS editor is open ("Ctrl-Q")
    skMainMenu,     // row 0
    skBoardGroups,  // row 0
    skBoardList,    // row 0
    skArticleList,  // row 0 ("板主", "版主")
    skReading,      // row 0 ("发信人:")
    skMoreBelow,    // row rows-2: a reader page with more to follow
    skDigest,       // row 1
    skPostMode,     // row 0: the BBS asks how to post
    skArticleEnd,   // row rows-2: the reader's last page
    skHelp,         // row rows-2
    ScreenKeyCount
};

// The names used in the keyword file, indexed by TScreenKey.
std::span<const char *const> ScreenKeyNames();

struct TScreenKeywords {
    std::array<QList<QByteArray>, ScreenKeyCount> Words;
    QByteArray FirstPageKey = "b";

    const QList<QByteArray> &operator[](TScreenKey key) const { return Words[size_t(key)]; }

    // The built-in table.
    static const TScreenKeywords &Defaults();
};

struct TKeywordFileResult {
    TScreenKeywords Keywords;  // the file's table, or the built-in one
    bool UsedDefaults = false; // missing or broken file
    QString Message;           // what went wrong, for the status bar; empty when read
};

// Reads the keyword file's bytes.
TKeywordFileResult ParseScreenKeywords(const QByteArray &fileBytes);
// Reads the file; a missing or unreadable file gives the built-in table.
TKeywordFileResult LoadScreenKeywords(const QString &fileName);

} // namespace trevant
