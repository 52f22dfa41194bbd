/*
 * Keeps the demonstration BBS's boards, accounts, articles and mail as text files under one
 * folder, with the parsed lists held in memory. open() prepares and, when needed, seeds the
 * folder, then load() reads categories.txt, boards.txt and accounts.txt into the lists that
 * board(), account() and the others search. A board's article list is read on first request into
 * articleLists, and post() extends it in place. Mail is not cached: each call lists the mailbox
 * folder again. File names from callers pass fileNumber() and user names pass validName() before
 * they become part of a path; new texts are written through writeAtomically().
 */
#include "demobbs/content.h"

#include "demobbs/text.h"
#include "terminal/gbk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>

namespace trevant::demobbs {

namespace {

// The readable lines of a table file: comments (#) and blank lines skipped.
QList<QList<QByteArray>> readTable(const QString &path)
{
    QList<QList<QByteArray>> rows;
    QFile f(path);
    // A table that cannot be opened gives no rows, which load() treats like an empty table.
    if (!f.open(QIODevice::ReadOnly))
        return rows;
    // Only the first MaxReadBytes bytes are read, so a longer table is cut there, possibly in the
    // middle of a row.
    const QByteArray all = f.read(ContentStore::MaxReadBytes);
    for (QByteArray line : all.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        // A line counts as a comment only when '#' is its very first byte; an indented '#' line is
        // split as data.
        if (line.trimmed().isEmpty() || line.startsWith('#'))
            continue;
        // Fields are split at each tab before trimming, so two tabs in a row give an empty field
        // rather than being merged.
        QList<QByteArray> fields = line.split('\t');
        for (QByteArray &field : fields)
            field = field.trimmed();
        rows << fields;
    }
    return rows;
}

QByteArray field(const QList<QByteArray> &row, int i)
{
    // Missing trailing fields read as empty: a boards.txt row with only NAME and CATEGORY gets an
    // empty class, title and manager.
    return i < row.size() ? row[i] : QByteArray();
}

// "000012.txt" -> 12; -1 for names that are not a stored text.
int fileNumber(const QString &name)
{
    // Exactly six digits and a lower-case .txt or .new suffix; "12.txt", "000012.TXT" and
    // "0000012.txt" all give -1.
    static const QRegularExpression re(QStringLiteral("^(\\d{6})\\.(txt|new)$"));
    const QRegularExpressionMatch m = re.match(name);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

QStringList storedTexts(const QString &dir)
{
    // Symbolic links are left out. Names come sorted, and because every kept name is six
    // zero-padded digits, name order is number order.
    QStringList names = QDir(dir).entryList(QDir::Files | QDir::NoSymLinks, QDir::Name);
    names.erase(std::remove_if(names.begin(), names.end(),
                               [](const QString &n) { return fileNumber(n) < 0; }),
                names.end());
    return names;
}

QByteArray readCapped(const QString &path, qint64 cap)
{
    QFile f(path);
    // A missing or unreadable file gives an empty result, which callers treat like a text that is
    // gone.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.read(cap);
}

QByteArray withFinalNewline(QByteArray body)
{
    // An empty body stays empty, so the "--" line follows the blank header line directly.
    if (!body.isEmpty() && !body.endsWith('\n'))
        body.append('\n');
    return body;
}

} // namespace

// The folder is made absolute once, so every path built from it is independent of later changes to
// the working directory.
ContentStore::ContentStore(const QString &dir)
    : folder(QDir(dir).absolutePath())
{
}

QString ContentStore::filesDir() const
{
    return folder + QStringLiteral("/files");
}

QString ContentStore::uploadsDir() const
{
    return folder + QStringLiteral("/uploads");
}

QString ContentStore::boardDir(const QByteArray &board) const
{
    // The name is taken as Latin-1. Callers pass names that matched a loaded board, whose names
    // passed validName(), so the bytes are plain ASCII.
    return folder + QStringLiteral("/boards/") + QString::fromLatin1(board);
}

QString ContentStore::mailDir(const QByteArray &user) const
{
    return folder + QStringLiteral("/mail/") + QString::fromLatin1(user);
}

QByteArray ContentStore::stationName()
{
    return "Trevant 演示站"_gbk;
}

bool ContentStore::validName(const QByteArray &name)
{
    // Empty names and names over MaxNameLength (20) bytes fail. Every byte must then be an ASCII
    // letter, digit, '_' or '-', so '/', '.' and any GBK byte are refused.
    if (name.isEmpty() || name.size() > MaxNameLength)
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || c == '_' || c == '-';
    });
}

// error must point to a QString; each failure path writes to it without a check.
bool ContentStore::open(QString *error)
{
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("cannot create the content folder %1").arg(folder);
        return false;
    }
    // Seeding happens only when boards.txt is missing, so an edited folder is not overwritten.
    // accounts.txt is checked on its own, so deleting only that file brings a new one with a fresh
    // random password.
    if (!QFileInfo::exists(folder + QStringLiteral("/boards.txt")) && !writeSeed(folder, error))
        return false;
    const QString accountsFile = folder + QStringLiteral("/accounts.txt");
    if (!QFileInfo::exists(accountsFile) && !writeSeedAccounts(accountsFile, error))
        return false;
    // mail/guest is made here; other mailboxes appear when sendMail() first writes to them.
    for (const QString &sub : {QStringLiteral("/files"), QStringLiteral("/uploads"),
                               QStringLiteral("/mail/guest"), QStringLiteral("/boards")}) {
        if (!QDir().mkpath(folder + sub)) {
            *error = QStringLiteral("cannot create %1").arg(folder + sub);
            return false;
        }
    }
    // Receiving folders left by a server that stopped during an upload.
    const QStringList stale = QDir(uploadsDir()).entryList({QStringLiteral(".incoming-*")},
                                                           QDir::Dirs | QDir::Hidden);
    // A directory that cannot be removed is ignored and does not stop opening.
    for (const QString &name : stale)
        QDir(uploadsDir() + '/' + name).removeRecursively();
    // load() comes last, after seeding, because it fails when boards.txt yields no board.
    return load(error);
}

bool ContentStore::load(QString *error)
{
    // The article cache is emptied along with the lists. Pointers handed out earlier by board() or
    // account() no longer point at live entries afterwards.
    categoryList.clear();
    boardList.clear();
    accountList.clear();
    articleLists.clear();
    for (const QList<QByteArray> &row : readTable(folder + QStringLiteral("/categories.txt"))) {
        const QByteArray key = field(row, 0);
        // Only keys of one or two bytes are kept; an empty or longer key drops the whole row.
        if (key.isEmpty() || key.size() > 2)
            continue;
        categoryList << Category{key, field(row, 1), field(row, 2)};
    }
    for (const QList<QByteArray> &row : readTable(folder + QStringLiteral("/boards.txt"))) {
        Board b{field(row, 0), field(row, 1), field(row, 2), field(row, 3), field(row, 4)};
        // board() sees only the boards added so far, so of two rows differing only in case the
        // first wins.
        if (!validName(b.name) || board(b.name))
            continue;
        // An empty or invalid manager falls back to SYSOP instead of dropping the board.
        if (!validName(b.manager))
            b.manager = "SYSOP";
        // A board whose folder cannot be created is skipped, so every listed board has a folder
        // for its articles.
        if (!QDir().mkpath(boardDir(b.name)))
            continue;
        boardList << b;
    }
    // Only boards are required; a store with no categories or accounts still opens.
    if (boardList.isEmpty()) {
        *error = QStringLiteral("%1/boards.txt names no usable board").arg(folder);
        return false;
    }
    for (const QList<QByteArray> &row : readTable(folder + QStringLiteral("/accounts.txt"))) {
        // A row is dropped when its name is invalid or longer than MaxAccountName (12) bytes, when
        // its password is empty, or when userName() already resolves the name. That last test
        // catches guest and sysop in any case, and also an account differing from an earlier one
        // only in case, since account() searches the rows kept so far.
        Account a{field(row, 0), field(row, 1), field(row, 2)};
        // guest, new and SYSOP mean something else at the prompt.
        if (!validName(a.name) || a.name.size() > MaxAccountName || a.password.isEmpty()
            || userName(a.name) != QByteArray() || a.name.compare("new", Qt::CaseInsensitive) == 0)
            continue;
        // A missing nick shows the account name instead.
        if (a.nick.isEmpty())
            a.nick = a.name;
        accountList << a;
    }
    return true;
}

const Account *ContentStore::account(const QByteArray &name) const
{
    // Case-insensitive linear search; the pointer stays valid until the next load().
    for (const Account &a : accountList)
        if (a.name.compare(name, Qt::CaseInsensitive) == 0)
            return &a;
    return nullptr;
}

bool ContentStore::passwordMatches(const Account &account, const QByteArray &password)
{
    const QByteArray &want = account.password;
    // A length mismatch starts differ at 1, so the loop cannot produce a match, yet it still runs
    // over every typed byte. want is indexed modulo its length, so a longer typed password never
    // reads past it: want "abc" against "abcabc" compares the last three bytes with "abc" again
    // and still fails on length.
    unsigned char differ = want.size() == password.size() ? 0 : 1;
    for (qsizetype i = 0; i < password.size(); ++i)
        differ |= static_cast<unsigned char>(password[i] ^ want[i % std::max<qsizetype>(1, want.size())]);
    return differ == 0;
}

QByteArray ContentStore::userName(const QByteArray &typed) const
{
    // guest and sysop are recognised before any account and in any case, and come back in the
    // station's spelling: "SysOp" gives "SYSOP".
    if (typed.compare("guest", Qt::CaseInsensitive) == 0)
        return "guest";
    if (typed.compare("sysop", Qt::CaseInsensitive) == 0)
        return "SYSOP";
    const Account *a = account(typed);
    // An account name comes back as stored in accounts.txt, whatever case was typed.
    return a ? a->name : QByteArray();
}

QList<Board> ContentStore::boardsIn(const QByteArray &categoryKey) const
{
    QList<Board> list;
    // Unlike board names, the category key is compared exactly, case included.
    for (const Board &b : boardList)
        if (b.category == categoryKey)
            list << b;
    return list;
}

const Board *ContentStore::board(const QByteArray &name) const
{
    // Case-insensitive; the pointer stays valid until the next load().
    for (const Board &b : boardList)
        if (b.name.compare(name, Qt::CaseInsensitive) == 0)
            return &b;
    return nullptr;
}

const QList<Entry> &ContentStore::articles(const QByteArray &boardName)
{
    return articleList(boardName);
}

QList<Entry> &ContentStore::articleList(const QByteArray &boardName)
{
    // The cache key is the name as the caller spelled it, not the board's stored spelling.
    auto it = articleLists.find(boardName);
    if (it != articleLists.end())
        return *it;
    QList<Entry> list;
    // An unknown board gets an empty list, and that empty list is cached too.
    if (board(boardName)) {
        const QString dir = boardDir(boardName);
        for (const QString &name : storedTexts(dir)) {
            // Only .txt files are listed as articles.
            if (!name.endsWith(QStringLiteral(".txt")))
                continue;
            // Only the first 1024 bytes are read, enough for the three header lines parseHeader()
            // looks at.
            Entry e = parseHeader(readCapped(dir + '/' + name, 1024));
            e.file = name;
            list << e;
        }
    }
    // storedTexts() sorts by name, which here is file-number order, that is posting order.
    return *articleLists.insert(boardName, list);
}

QByteArray ContentStore::readArticle(const QByteArray &boardName, const QString &file) const
{
    // fileNumber() rejects any name that is not six digits plus .txt or .new, so file cannot carry
    // a path separator.
    if (!board(boardName) || fileNumber(file) < 0)
        return {};
    return readCapped(boardDir(boardName) + '/' + file, MaxReadBytes);
}

int ContentStore::post(const QByteArray &boardName, const QByteArray &author,
                       const QByteArray &nick, const QByteArray &title, const QByteArray &body,
                       const QByteArray &from, QString *error)
{
    const Board *b = board(boardName);
    if (!b) {
        *error = QStringLiteral("no such board");
        return -1;
    }
    // The cache is filled before the number is chosen, so the new entry goes after every article
    // already on disk.
    QList<Entry> &list = articleList(b->name);
    const QString dir = boardDir(b->name);
    // The number is one past the highest stored one, zero-padded to six digits: when 000007.txt is
    // the highest, this writes 000008.txt.
    const QString name = QStringLiteral("%1.txt").arg(nextNumber(dir), 6, 10, QLatin1Char('0'));
    const QDateTime now = QDateTime::currentDateTime();
    if (!writeAtomically(dir + '/' + name,
                         articleText(b->name, author, nick, title, now, body, from), error))
        return -1;
    // The entry is appended only after the write succeeded; a failed write leaves the list as it
    // was.
    list << Entry{name, author, title, now.date(), false};
    return int(list.size()) - 1;
}

QList<Entry> ContentStore::mails(const QByteArray &user) const
{
    QList<Entry> list;
    if (!validName(user))
        return list;
    const QString dir = mailDir(user);
    for (const QString &name : storedTexts(dir)) {
        Entry e = parseHeader(readCapped(dir + '/' + name, 1024));
        e.file = name;
        // Unread is taken from the .new suffix alone.
        e.unread = name.endsWith(QStringLiteral(".new"));
        list << e;
    }
    std::sort(list.begin(), list.end(), [](const Entry &a, const Entry &b) {
        return fileNumber(a.file) < fileNumber(b.file);
    });
    return list;
}

bool ContentStore::hasUnreadMail(const QByteArray &user) const
{
    if (!validName(user))
        return false;
    const QStringList names = storedTexts(mailDir(user));
    return std::any_of(names.begin(), names.end(),
                       [](const QString &n) { return n.endsWith(QStringLiteral(".new")); });
}

QByteArray ContentStore::readMail(const QByteArray &user, const QString &file)
{
    if (!validName(user) || fileNumber(file) < 0)
        return {};
    const QString path = mailDir(user) + '/' + file;
    const QByteArray text = readCapped(path, MaxReadBytes);
    // An unread mail is renamed to .txt by replacing its last three characters. A failed rename is
    // not reported, and the text is returned either way, empty when the file is gone.
    if (file.endsWith(QStringLiteral(".new"))) {
        QString read = path;
        read.replace(read.size() - 3, 3, QStringLiteral("txt"));
        QFile::rename(path, read);
    }
    return text;
}

bool ContentStore::deleteMail(const QByteArray &user, const QString &file)
{
    if (!validName(user) || fileNumber(file) < 0)
        return false;
    // False also when the file was not there.
    return QFile::remove(mailDir(user) + '/' + file);
}

bool ContentStore::sendMail(const QByteArray &to, const QByteArray &from, const QByteArray &nick,
                            const QByteArray &title, const QByteArray &body,
                            const QByteArray &origin, QString *error)
{
    // Only the form of the name is checked; mkpath creates the mailbox folder when it does not
    // exist yet.
    if (!validName(to)) {
        *error = QStringLiteral("no such user");
        return false;
    }
    const QString dir = mailDir(to);
    if (!QDir().mkpath(dir)) {
        *error = QStringLiteral("cannot create the mailbox");
        return false;
    }
    // New mail always ends in .new. Its number follows the highest of both .txt and .new names, so
    // a read mail's number is not given out again while that mail exists.
    const QString name = QStringLiteral("%1.new").arg(nextNumber(dir), 6, 10, QLatin1Char('0'));
    return writeAtomically(dir + '/' + name,
                           mailText(from, nick, title, QDateTime::currentDateTime(), body, origin),
                           error);
}

QStringList ContentStore::downloadFiles() const
{
    // Every regular file counts, whatever its name; symbolic links are left out.
    return QDir(filesDir()).entryList(QDir::Files | QDir::NoSymLinks, QDir::Name);
}

int ContentStore::nextNumber(const QString &dir)
{
    // Starting at 0 makes an empty folder give 1. Gaps are not filled: 000003.txt and 000005.new
    // give 6.
    int last = 0;
    for (const QString &name : storedTexts(dir))
        last = std::max(last, fileNumber(name));
    return last + 1;
}

bool ContentStore::writeAtomically(const QString &path, const QByteArray &bytes, QString *error)
{
    QSaveFile f(path);
    // QSaveFile writes to a temporary file and commit() renames it over path. A short write also
    // counts as failure, and a QSaveFile destroyed without commit discards its temporary file.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
        *error = f.errorString();
        return false;
    }
    return true;
}

QByteArray ContentStore::stationLine(const QDateTime &when)
{
    const QDate d = when.date();
    // Year, zero-padded month and day, the time with seconds, then the weekday. dayOfWeek() runs
    // from 1 for Monday to 7 for Sunday, so Sunday picks index 6, 日. parseHeader() reads the date
    // back from this form.
    const QString text = QStringLiteral("%1年%2月%3日%4 星期%5")
                             .arg(d.year())
                             .arg(d.month(), 2, 10, QLatin1Char('0'))
                             .arg(d.day(), 2, 10, QLatin1Char('0'))
                             .arg(when.time().toString(QStringLiteral("HH:mm:ss")))
                             .arg(QStringLiteral("一二三四五六日").at(d.dayOfWeek() - 1));
    return toGbk(text);
}

QByteArray ContentStore::articleText(const QByteArray &board, const QByteArray &author,
                                     const QByteArray &nick, const QByteArray &title,
                                     const QDateTime &when, const QByteArray &body,
                                     const QByteArray &from)
{
    QByteArray t;
    // parseHeader() relies on the author, title and station lines staying first, second and third.
    t += "发信人: "_gbk + author + " (" + nick + "), 信区: "_gbk + board + '\n';
    t += "标  题: "_gbk + title + '\n';
    t += "发信站: "_gbk + stationName() + " (" + stationLine(when) + "), 站内信件\n"_gbk;
    t += '\n';
    t += withFinalNewline(body);
    t += "--\n";
    // The line starts with a reset and bright cyan and ends with a reset, so its colour does not
    // spill into what follows; from appears in it twice.
    t += "\x1b[m\x1b[1;36m" + "※ 来源:·"_gbk + stationName() + ' ' + from + "·[FROM: "_gbk + from
        + "]\x1b[m\n";
    return t;
}

QByteArray ContentStore::mailText(const QByteArray &author, const QByteArray &nick,
                                  const QByteArray &title, const QDateTime &when,
                                  const QByteArray &body, const QByteArray &from)
{
    QByteArray t;
    // Mail adds a fourth header line for the origin and ends with a bare "--", without the
    // coloured line.
    t += "寄信人: "_gbk + author + " (" + nick + ")\n";
    t += "标  题: "_gbk + title + '\n';
    t += "发信站: "_gbk + stationName() + " (" + stationLine(when) + ")\n";
    t += "来  源: "_gbk + from + '\n';
    t += '\n';
    t += withFinalNewline(body);
    t += "--\n";
    return t;
}

Entry ContentStore::parseHeader(const QByteArray &text)
{
    Entry e;
    // A missing line reads as empty, so a short or empty text yields an Entry with empty author
    // and title and a null date.
    const QList<QByteArray> lines = text.left(1024).split('\n');
    const auto line = [&lines](int i) {
        QByteArray l = i < lines.size() ? lines[i] : QByteArray();
        if (l.endsWith('\r'))
            l.chop(1);
        return l;
    };
    static const QByteArray sender = "发信人: "_gbk;
    static const QByteArray mailer = "寄信人: "_gbk;
    static const QByteArray titleTag = "标  题: "_gbk;
    QByteArray first = line(0);
    for (const QByteArray &tag : {sender, mailer}) {
        if (first.startsWith(tag)) {
            const QByteArray rest = first.mid(tag.size());
            qsizetype end = 0;
            // The author ends at the first space, '(' or ',': "发信人: alice (Alice), 信区: Test" gives
            // alice.
            while (end < rest.size() && rest[end] != ' ' && rest[end] != '(' && rest[end] != ',')
                ++end;
            e.author = rest.left(end);
        }
    }
    if (line(1).startsWith(titleTag))
        e.title = cleanLine(line(1).mid(titleTag.size()));
    static const QRegularExpression dateRe(QStringLiteral("(\\d{4})年(\\d{1,2})月(\\d{1,2})日"));
    // The date is searched in the third line after decoding it from GBK. A line without a date
    // leaves the date null, and out-of-range numbers give an invalid QDate.
    const QRegularExpressionMatch m = dateRe.match(gbk::decode(line(2)));
    if (m.hasMatch())
        e.date = QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    return e;
}

} // namespace trevant::demobbs
