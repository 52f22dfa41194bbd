/*
 * Stores whole articles in an SQLite table and keeps a contentless FTS5 index of character pairs
 * in step with it. Keep and Remove change both inside one transaction. Because the index holds no
 * text, its entries can only be removed by passing again the values they were indexed with, which
 * indexArticle rebuilds from the stored row. Keep, Search, Article and Count call Open first
 * (Remove does so through Article). A damage code met while creating the schema, keeping or
 * searching hands the file to startAnew, which renames it aside, opens a fresh file and leaves a
 * message for TakeProblem.
 */
#include "library/articlelibrary.h"

#include "library/articleheader.h"
#include "library/pairindex.h"
#include "terminal/gbk.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

namespace trevant {

namespace {

// SQLite's result codes for a file that is not a usable database.
constexpr int SqliteCorrupt = 11, SqliteNotADb = 26;

// Plain text of around this many characters on each side of a match.
constexpr int SnippetReach = 40;

// Fields are joined with the unit separator U+001F. An article with neither title nor date is
// keyed by its site and the SHA-1 of its raw GBK bytes, so the same text kept twice replaces one
// row.
QString identity(const TLibraryArticle &a)
{
    // Articles with a header are the same when it is; others when their
    // text is.
    if (!a.Title.isEmpty() || !a.Date.isEmpty())
        return QStringList{a.Site, a.Board, a.Author, a.Date, a.Title}.join(QChar(0x1F));
    return a.Site + QChar(0x1F)
        + QString::fromLatin1(QCryptographicHash::hash(a.Text, QCryptographicHash::Sha1).toHex());
}

// Cuts a window from the folded body: up to SnippetReach characters before the match, the match,
// and SnippetReach after it. For a 4-character match at 100, from is 60, the window covers
// characters 60 to 143 and a "…" goes in front, so MatchAt is 100 - 60 + 1 = 41. With no match or
// an empty needle, the window is the first 80 characters and MatchAt stays -1.
TLibraryHit snippetFor(TLibraryHit hit, const QString &body, const QString &needle)
{
    const QString folded = FoldForIndex(body);
    const QString want = FoldForIndex(needle);
    qsizetype at = want.isEmpty() ? -1 : folded.indexOf(want);
    qsizetype from = 0;
    if (at >= 0)
        from = std::max<qsizetype>(0, at - SnippetReach);
    QString s = folded.mid(from, SnippetReach * 2 + want.size());
    // Both flags are taken before any "…" is added, so s.size() is still the window's own length.
    const bool cutStart = from > 0, cutEnd = from + s.size() < folded.size();
    if (cutStart)
        s.prepend(QChar(0x2026));
    if (cutEnd)
        s.append(QChar(0x2026));
    hit.Snippet = s;
    if (at >= 0) {
        hit.MatchAt = at - from + (cutStart ? 1 : 0);
        hit.MatchLength = want.size();
    }
    return hit;
}

} // namespace

// Indexing and snippets both go through this, so the search and the snippet see the same text.
QString LibraryBodyText(const QByteArray &gbkText)
{
    return gbk::decode(StripEscapes(gbkText));
}

// Each instance gets its own Qt connection name, so two libraries never share a QSqlDatabase
// connection.
TArticleLibrary::TArticleLibrary(QString file)
    : file(std::move(file)),
      connection(QStringLiteral("library-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
}

TArticleLibrary::~TArticleLibrary()
{
    // The handle used to close the connection is a temporary, gone before removeDatabase runs.
    if (QSqlDatabase::contains(connection)) {
        QSqlDatabase::database(connection, false).close();
        QSqlDatabase::removeDatabase(connection);
    }
}

QString TArticleLibrary::TakeProblem()
{
    // Returns the message and clears it, so each problem is reported once.
    return std::exchange(problem, QString());
}

bool TArticleLibrary::Open()
{
    // Once open, the schema is not checked again. A failed attempt leaves open false, so the next
    // call tries again.
    if (open)
        return true;
    if (openFile() && createSchema())
        return open = true;
    return false;
}

bool TArticleLibrary::isDamage(const QString &nativeCode) const
{
    // For example, the extended code 267 gives 267 & 0xFF = 11, a corrupt database.
    const int code = nativeCode.toInt() & 0xFF; // extended codes keep the primary in the low byte
    return code == SqliteCorrupt || code == SqliteNotADb;
}

bool TArticleLibrary::openFile()
{
    // After startAnew the connection already exists and is reused, pointed again at the same file
    // name.
    QSqlDatabase db = QSqlDatabase::contains(connection)
        ? QSqlDatabase::database(connection, false)
        : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
    db.setDatabaseName(file);
    if (!db.open()) {
        problem = QStringLiteral("无法打开文库 %1：%2").arg(file, db.lastError().text());
        return false;
    }
    return true;
}

bool TArticleLibrary::createSchema()
{
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    QSqlQuery q(db);
    // Run in order; the first failure stops the list. A damage code hands over to startAnew, which
    // runs the whole list again on the new file.
    const char *statements[] = {
        "PRAGMA journal_mode=WAL",
        "PRAGMA synchronous=NORMAL",
        "CREATE TABLE IF NOT EXISTS articles("
        " id INTEGER PRIMARY KEY, ident TEXT NOT NULL UNIQUE,"
        " site TEXT, board TEXT, title TEXT, author TEXT, posted TEXT, kept INTEGER,"
        " text BLOB, page BLOB)",
        // Contentless: the pairs are only an index, the text is in articles.
        "CREATE VIRTUAL TABLE IF NOT EXISTS search USING fts5("
        " title, author, board, body, content='', tokenize='ascii')",
    };
    for (const char *s : statements) {
        if (q.exec(QString::fromLatin1(s)))
            continue;
        const QSqlError e = q.lastError();
        if (isDamage(e.nativeErrorCode()))
            return startAnew(e.text());
        problem = QStringLiteral("无法使用文库 %1：%2").arg(file, e.text());
        return false;
    }
    return true;
}

bool TArticleLibrary::startAnew(const QString &error)
{
    {
        // Scoped so the handle is released before the file is renamed.
        QSqlDatabase db = QSqlDatabase::database(connection, false);
        db.close();
    }
    const QString aside = file + QStringLiteral(".damaged-")
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const bool moved = QFile::rename(file, aside);
    // The WAL and shared-memory side files are removed whether or not the rename worked, so SQLite
    // does not apply them to a new file of the same name.
    for (const char *suffix : {"-wal", "-shm"})
        QFile::remove(file + QLatin1String(suffix));
    if (!moved) {
        problem = QStringLiteral("文库 %1 已损坏（%2），且无法移开：文库暂不可用").arg(file, error);
        return false;
    }
    const QString said = QStringLiteral("文库 %1 已损坏（%2），已改名为 %3 保留，并新建了一个空文库")
                             .arg(file, error, QFileInfo(aside).fileName());
    const bool ok = openFile() && createSchema();
    // When the reopen also fails, its own message follows the damage notice.
    problem = ok ? said : said + QStringLiteral("；") + problem;
    return ok;
}

bool TArticleLibrary::indexArticle(qint64 id, const TLibraryArticle &a, bool remove)
{
    QSqlQuery q(QSqlDatabase::database(connection, false));
    // For a removal, FTS5's 'delete' command takes the rowid and the same column values that were
    // inserted for it; the binds below follow the column order in both statements.
    q.prepare(remove ? QStringLiteral("INSERT INTO search(search, rowid, title, author, board, body)"
                                      " VALUES('delete', ?, ?, ?, ?, ?)")
                     : QStringLiteral("INSERT INTO search(rowid, title, author, board, body)"
                                      " VALUES(?, ?, ?, ?, ?)"));
    q.addBindValue(id);
    q.addBindValue(PairTokens(a.Title));
    q.addBindValue(PairTokens(a.Author));
    q.addBindValue(PairTokens(a.Board));
    q.addBindValue(PairTokens(LibraryBodyText(a.Text)));
    return q.exec();
}

qint64 TArticleLibrary::Keep(TLibraryArticle a, QString *why)
{
    // Every failure path rolls back the whole keep, so an old row already deleted in this
    // transaction comes back. On damage, the file is then replaced and the article is not kept.
    auto fail = [&](const QSqlError &e) -> qint64 {
        QSqlDatabase::database(connection, false).rollback();
        if (why)
            *why = e.text();
        if (isDamage(e.nativeErrorCode()))
            startAnew(e.text());
        return 0;
    };
    if (!Open()) {
        // why gets Open's message, which also stays in problem for TakeProblem.
        if (why)
            *why = problem;
        return 0;
    }
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    if (!db.transaction())
        return fail(db.lastError());
    const QString ident = identity(a);
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT id, title, author, board, text FROM articles WHERE ident = ?"));
    q.addBindValue(ident);
    if (!q.exec())
        return fail(q.lastError());
    // A row with the same identity is replaced. Its index entries are removed using its stored
    // values, then the row itself, before the new row goes in, so the UNIQUE ident constraint
    // holds.
    if (q.next()) {
        TLibraryArticle old;
        const qint64 oldId = q.value(0).toLongLong();
        old.Title = q.value(1).toString();
        old.Author = q.value(2).toString();
        old.Board = q.value(3).toString();
        old.Text = q.value(4).toByteArray();
        // The select is finished before other statements run on the same connection.
        q.finish();
        if (!indexArticle(oldId, old, true))
            return fail(db.lastError());
        QSqlQuery del(db);
        del.prepare(QStringLiteral("DELETE FROM articles WHERE id = ?"));
        del.addBindValue(oldId);
        if (!del.exec())
            return fail(del.lastError());
    }
    // Kept is stored as milliseconds since the epoch.
    a.Kept = QDateTime::currentDateTime();
    QSqlQuery ins(db);
    ins.prepare(QStringLiteral("INSERT INTO articles(ident, site, board, title, author, posted, kept, text, page)"
                               " VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    // Bound in the order of the INSERT's column list.
    for (const QVariant &v : {QVariant(ident), QVariant(a.Site), QVariant(a.Board), QVariant(a.Title),
                              QVariant(a.Author), QVariant(a.Date), QVariant(a.Kept.toMSecsSinceEpoch()),
                              QVariant(a.Text), QVariant(a.Page)})
        ins.addBindValue(v);
    if (!ins.exec())
        return fail(ins.lastError());
    // The index entry uses this id as its rowid, which is how Search joins the two tables.
    const qint64 id = ins.lastInsertId().toLongLong();
    if (!indexArticle(id, a, false))
        return fail(db.lastError());
    if (!db.commit())
        return fail(db.lastError());
    return id;
}

QList<TLibraryHit> TArticleLibrary::Search(const QString &text, int limit)
{
    QList<TLibraryHit> hits;
    if (!Open())
        return hits;
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    QSqlQuery q(db);
    q.setForwardOnly(true);
    const QString match = PairQuery(text);
    // When PairQuery gives an empty expression, the newest rows are listed unfiltered.
    if (match.isEmpty()) {
        q.prepare(QStringLiteral("SELECT id, site, board, title, author, posted, kept, text FROM articles"
                                 " ORDER BY id DESC LIMIT ?"));
    } else {
        // Newest first: a row's id grows with each keep.
        q.prepare(QStringLiteral("SELECT a.id, a.site, a.board, a.title, a.author, a.posted, a.kept, a.text"
                                 " FROM articles a JOIN (SELECT rowid FROM search WHERE search MATCH ?"
                                 " ORDER BY rowid DESC LIMIT ?) s ON a.id = s.rowid ORDER BY a.id DESC"));
        // The match expression is a bound parameter. The limit follows as the second parameter
        // here and is the only one in the plain listing.
        q.addBindValue(match);
    }
    q.addBindValue(limit);
    if (!q.exec()) {
        // A damaged file found while searching is replaced, and this search returns no hits.
        if (isDamage(q.lastError().nativeErrorCode()))
            startAnew(q.lastError().text());
        return hits;
    }
    while (q.next()) {
        TLibraryHit h;
        h.Id = q.value(0).toLongLong();
        h.Site = q.value(1).toString();
        h.Board = q.value(2).toString();
        h.Title = q.value(3).toString();
        h.Author = q.value(4).toString();
        h.Date = q.value(5).toString();
        h.Kept = QDateTime::fromMSecsSinceEpoch(q.value(6).toLongLong());
        // The snippet shows the match in the body, else the body's start.
        hits << snippetFor(h, LibraryBodyText(q.value(7).toByteArray().left(64 * 1024)), text);
    }
    return hits;
}

TLibraryArticle TArticleLibrary::Article(qint64 id)
{
    TLibraryArticle a;
    if (!Open())
        return a;
    QSqlQuery q(QSqlDatabase::database(connection, false));
    q.prepare(QStringLiteral("SELECT id, site, board, title, author, posted, kept, text, page"
                             " FROM articles WHERE id = ?"));
    q.addBindValue(id);
    // Id stays 0 when the library cannot open, the query fails or no row has this id.
    if (!q.exec() || !q.next())
        return a;
    a.Id = q.value(0).toLongLong();
    a.Site = q.value(1).toString();
    a.Board = q.value(2).toString();
    a.Title = q.value(3).toString();
    a.Author = q.value(4).toString();
    a.Date = q.value(5).toString();
    a.Kept = QDateTime::fromMSecsSinceEpoch(q.value(6).toLongLong());
    a.Text = q.value(7).toByteArray();
    a.Page = q.value(8).toByteArray();
    return a;
}

bool TArticleLibrary::Remove(qint64 id, QString *why)
{
    const TLibraryArticle a = Article(id);
    // Nothing to remove when Article finds no row (or the library cannot open); that counts as
    // success.
    if (a.Id == 0)
        return true;
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    QSqlQuery del(db);
    del.prepare(QStringLiteral("DELETE FROM articles WHERE id = ?"));
    del.addBindValue(id);
    // Short-circuits: the index entries go first, using the row's stored values, then the row, all
    // in one transaction. The first failing step skips the rest, and the transaction is rolled
    // back.
    const bool ok = db.transaction() && indexArticle(id, a, true) && del.exec() && db.commit();
    if (!ok) {
        if (why)
            *why = db.lastError().isValid() ? db.lastError().text() : del.lastError().text();
        db.rollback();
    }
    return ok;
}

qint64 TArticleLibrary::Count()
{
    if (!Open())
        return 0;
    // Any failure counts as zero articles.
    QSqlQuery q(QStringLiteral("SELECT count(*) FROM articles"), QSqlDatabase::database(connection, false));
    return q.next() ? q.value(0).toLongLong() : 0;
}

} // namespace trevant
