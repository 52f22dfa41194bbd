#pragma once
// The article library: every whole article downloaded (and every article
// page saved), kept in an SQLite database in the data folder, one row per
// article with its site, board, title, author and date, the GBK text as
// received and the page as built; searched through an FTS5 index of
// character pairs (pairindex.h) over title, author, board and body.
//
// The same article kept again (same site, board, author, date and title)
// replaces its row. The database is opened on first use, not at start.
// Every value reaches SQL as a bound parameter, the search included.
//
// A database that turns out damaged is set aside, renamed with the date
// and time ("Library.db.damaged-20261214-013000"), and a new one started;
// Problem() then says so once. A keep that fails (a full disk) leaves the
// library as it was and returns the reason.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

namespace trevant {

struct TLibraryArticle {
    qint64 Id = 0;
    QString Site, Board, Title, Author, Date;
    QDateTime Kept;        // when it was (last) kept
    QByteArray Text;       // GBK, as received
    QByteArray Page;       // the page as built
};

struct TLibraryHit {
    qint64 Id = 0;
    QString Site, Board, Title, Author, Date;
    QDateTime Kept;
    QString Snippet;       // plain text around the match ("…" at cut ends)
    qsizetype MatchAt = -1, MatchLength = 0; // the match within Snippet
};

class TArticleLibrary
{
public:
    // The library's file in the data folder.
    static inline const QString FileName = QStringLiteral("Library.db");
    // The most hits a search returns, newest first.
    static constexpr int MaxHits = 200;

    explicit TArticleLibrary(QString file);
    ~TArticleLibrary();
    TArticleLibrary(const TArticleLibrary &) = delete;
    TArticleLibrary &operator=(const TArticleLibrary &) = delete;

    // Opens the database if not open yet; false with Problem() when it
    // cannot be used at all.
    bool Open();
    bool IsOpen() const { return open; }
    // What went wrong that the user should hear of (a damaged file set
    // aside, a file that cannot be opened); taken once.
    QString TakeProblem();

    // Keeps an article (Text, Page and the header fields; Id and Kept are
    // set here). Returns the row's id, or 0 with the reason in *why.
    qint64 Keep(TLibraryArticle article, QString *why = nullptr);
    // The newest articles whose title, author, board or body holds the
    // text (any Chinese or ASCII substring; all articles for "").
    QList<TLibraryHit> Search(const QString &text, int limit = MaxHits);
    // One article, whole; Id 0 when there is none.
    TLibraryArticle Article(qint64 id);
    bool Remove(qint64 id, QString *why = nullptr);
    qint64 Count();

    QString File() const { return file; }

private:
    bool openFile();
    bool createSchema();
    // Sets a damaged file aside and starts anew; true when the new one opened.
    bool startAnew(const QString &error);
    bool isDamage(const QString &nativeCode) const;
    bool indexArticle(qint64 id, const TLibraryArticle &a, bool remove);

    QString file;
    QString connection;
    QString problem;
    bool open = false;
};

// The plain text the library searches: without escape sequences, decoded.
QString LibraryBodyText(const QByteArray &gbkText);

} // namespace trevant
