#pragma once
// The address book: the BBS sites the user connects to, kept in
// Address.xml in the data folder as one root element with one child per
// site. Each site holds the elements name, domain, port, WWW, imageupload,
// proxy and usessh ("yes" or "no"), whose texts are GBK bytes, verbatim.
// Entry element names are not checked on reading; new entries are written
// as "bbs" elements.
//
// The file is never lost: it is replaced only by a complete new one (a
// temporary file beside it, then a rename), and a file that exists but
// cannot be read is left exactly as it is; what the user changes in the
// book then goes to a file of its own beside it (RecoveryFileName).

#include "common/xmldoc.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

namespace trevant {

// One site, as the dialog shows it.
struct TSiteEntry {
    QByteArray name, domain, port, www, imageUpload, proxy;
    bool useSSH = false;
    QByteArray login{}, loginPrompt{}, passwordPrompt{};
    bool operator==(const TSiteEntry &) const = default;
};

class TAddressBook
{
public:
    enum TLoadResult { lrMissing, lrLoaded, lrUnreadable };

    // What a book may hold. A file past these bounds is not a book anyone
    // typed: it is refused as unreadable (what was read before the bound is
    // shown, the file is left as it is), so that it cannot take the
    // memory or freeze the dialog. Real books of 300,000 sites fit.
    static constexpr qint64 MaxFileSize = 256 << 20;
    static constexpr qsizetype MaxElements = 3'000'000;
    static constexpr qsizetype MaxFieldLength = 8192;

    // Reads the book from fileName, which it is written back to. A missing
    // or empty file gives an empty book. An unreadable or malformed one
    // gives what could be read of it and marks the file as not to be
    // overwritten; LoadError() says why.
    TLoadResult Load(const QString &fileName);
    QString FileName() const { return fileName; }
    QString LoadError() const { return loadError; }
    // Where Save() writes: the book's own file, or, when that could not be
    // read, RecoveryFileName().
    QString SaveFileName() const;
    QString RecoveryFileName() const { return fileName + QStringLiteral(".new"); }

    // Writes the whole book atomically, readable by its owner alone (it
    // names accounts and proxies). A book whose file could not be read is
    // written (to the recovery file) only once it was changed. False with
    // the system's reason in *error when the file could not be written;
    // the old file then stays as it was, and the changes stay unsaved.
    bool Save(QString *error = nullptr);
    // Called by Save for each site's proxy field before the book is
    // written: takes a password out of the field (into the keyring).
    std::function<void(QByteArray &proxyField)> SecureProxyField;
    // Changes not yet written by a successful Save.
    bool Unsaved() const { return unsaved; }

    int Count() const;
    QByteArray Name(int i) const;
    // The site's fields; missing elements read as empty texts.
    TSiteEntry Entry(int i) const;
    // Writes the fields into the entry's elements of the same names; an
    // element the entry lacks stays missing. Out-of-range i does nothing.
    void Update(int i, const TSiteEntry &site);
    // Appends a "bbs" entry with all seven elements, in the file's order.
    void Add(const TSiteEntry &site);
    void Remove(int i);
    bool Modified() const { return modified; }

    TXmlDocument &Document() { return doc; }
    const TXmlDocument &Document() const { return doc; }

private:
    TXmlNode &Root();

    TXmlDocument doc;
    QString fileName;
    QString loadError;
    bool unreadable = false;
    bool modified = false;
    bool unsaved = false;
};

// The arguments that start the program connected to a site, for a second
// window: "-a ADDRESS -p PORT", then "--ssh" and "--proxy PROXY" when the
// site has them, one list element each, never a command string, so no
// address can smuggle in further switches or commands. A proxy password
// is left out (command lines are visible to every user of the machine);
// the new window asks for it.
QStringList SecondInstanceArguments(const QString &address, const QString &port,
                                    bool useSSH = false, const QString &proxy = QString());

} // namespace trevant
