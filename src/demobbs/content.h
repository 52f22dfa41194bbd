#pragma once
// The demonstration BBS's content: a folder of plain GBK text files with LF
// line ends, which a person can read and edit.
//
//   categories.txt        KEY <TAB> NAME <TAB> TAG, one category a line
//   boards.txt            NAME <TAB> CATEGORY-KEY <TAB> CLASS <TAB> TITLE <TAB> MANAGER
//   boards/NAME/NNNNNN.txt   articles, numbered in posting order
//   mail/USER/NNNNNN.new     unread mail; renamed to NNNNNN.txt once read
//   accounts.txt          NAME <TAB> PASSWORD <TAB> NICK, the accounts that log
//                         in with a password (guest needs none); made with
//                         one account, test, and a random password when
//                         missing, readable by its owner only
//   files/                files offered for ZModem download
//   uploads/              files received by ZModem
//
// An article or mail is shown as it is stored: three header lines (author,
// title, station with date), a blank line, the body with ANSI colours, and
// the signature. Board and user names are plain ASCII (letters, digits, "_"
// and "-", at most 20), so that no name from a file can reach outside the
// folder; lines of boards.txt with other names are skipped.
//
// New articles and mails are written to a temporary file and renamed into
// place, so a crash never leaves half a post. Everything runs on one
// thread; several sessions share one store.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

namespace trevant::demobbs {

struct Category {
    QByteArray key;   // "0", "1", ... as shown in the menu
    QByteArray name;  // GBK
    QByteArray tag;   // GBK, shown in brackets
};

struct Board {
    QByteArray name;     // ASCII, also the folder name
    QByteArray category; // key of its category
    QByteArray cls;      // GBK class label
    QByteArray title;    // GBK description
    QByteArray manager;  // ASCII user name
};

// An account that logs in with a password.
struct Account {
    QByteArray name;     // ASCII, at most MaxAccountName bytes
    QByteArray password; // as typed at the prompt
    QByteArray nick;     // GBK, shown in posts and mail
};

// One article or mail as a list shows it.
struct Entry {
    QString file;        // file name inside its folder
    QByteArray author;   // user name
    QByteArray title;    // GBK
    QDate date;
    bool unread = false; // mail only
};

class ContentStore
{
public:
    static constexpr qint64 MaxReadBytes = 1024 * 1024;
    static constexpr int MaxNameLength = 20;
    static constexpr int MaxAccountName = 12;

    explicit ContentStore(const QString &dir);

    // Creates the folder and fills it with the demonstration content when
    // it holds no boards.txt yet, then reads the lists. False, with a
    // message, when the folder cannot be used.
    bool open(QString *error);

    QString dir() const { return folder; }
    QString filesDir() const;
    QString uploadsDir() const;

    static bool validName(const QByteArray &name);

    const QList<Category> &categories() const { return categoryList; }
    const QList<Board> &boards() const { return boardList; }
    QList<Board> boardsIn(const QByteArray &categoryKey) const;
    const Board *board(const QByteArray &name) const;

    // The articles of a board in posting order.
    const QList<Entry> &articles(const QByteArray &board);
    // The stored bytes of an article (at most MaxReadBytes); empty when it
    // is gone.
    QByteArray readArticle(const QByteArray &board, const QString &file) const;
    // Adds an article; returns its index in articles(), or -1 with a message.
    int post(const QByteArray &board, const QByteArray &author, const QByteArray &nick,
             const QByteArray &title, const QByteArray &body, const QByteArray &from,
             QString *error);

    // Mail of a user, oldest first.
    QList<Entry> mails(const QByteArray &user) const;
    bool hasUnreadMail(const QByteArray &user) const;
    // Reads a mail and marks it read.
    QByteArray readMail(const QByteArray &user, const QString &file);
    bool deleteMail(const QByteArray &user, const QString &file);
    bool sendMail(const QByteArray &to, const QByteArray &from, const QByteArray &nick,
                  const QByteArray &title, const QByteArray &body, const QByteArray &origin,
                  QString *error);

    const QList<Account> &accounts() const { return accountList; }
    // The account of that name, in any case; null when there is none.
    const Account *account(const QByteArray &name) const;
    // Whether the password is the account's, compared in a time that does
    // not depend on where they differ.
    static bool passwordMatches(const Account &account, const QByteArray &password);
    // The name as the station spells it (guest, SYSOP or an account's), or
    // empty when no user of that name has a mailbox here.
    QByteArray userName(const QByteArray &typed) const;

    // Files offered for download (names inside filesDir()), sorted.
    QStringList downloadFiles() const;

    // Header and date texts as stored in articles and mail.
    static QByteArray stationLine(const QDateTime &when);
    static QByteArray articleText(const QByteArray &board, const QByteArray &author,
                                  const QByteArray &nick, const QByteArray &title,
                                  const QDateTime &when, const QByteArray &body,
                                  const QByteArray &from);
    static QByteArray mailText(const QByteArray &author, const QByteArray &nick,
                               const QByteArray &title, const QDateTime &when,
                               const QByteArray &body, const QByteArray &from);
    // Author, title and date read from the first lines of a stored text.
    static Entry parseHeader(const QByteArray &text);

    // The station's name as shown on screens and in headers (GBK).
    static QByteArray stationName();

private:
    bool load(QString *error);
    QList<Entry> &articleList(const QByteArray &board);
    QString boardDir(const QByteArray &board) const;
    QString mailDir(const QByteArray &user) const;
    static int nextNumber(const QString &dir);
    static bool writeAtomically(const QString &path, const QByteArray &bytes, QString *error);

    QString folder;
    QList<Category> categoryList;
    QList<Board> boardList;
    QList<Account> accountList;
    QMap<QByteArray, QList<Entry>> articleLists; // filled on first use of a board
};

// Writes the demonstration content into an empty folder.
bool writeSeed(const QString &dir, QString *error);
// Writes an accounts file with the account test and a random password,
// readable by its owner only.
bool writeSeedAccounts(const QString &path, QString *error);

} // namespace trevant::demobbs
