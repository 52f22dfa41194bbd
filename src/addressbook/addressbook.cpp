/*
 * Loads, edits and saves the address book as a single XML document that stays in memory between
 * calls. Entries are read and written through tables of element names paired with TSiteEntry
 * members, so Entry, Update and Add all use the same element order. Load must run first: it sets
 * the file name and the unreadable flag, and Save uses that flag to pick the target file. Every
 * change sets both modified and unsaved. A successful Save clears only unsaved, so a book loaded
 * from an unreadable file keeps being written to the recovery file.
 */
#include "addressbook/addressbook.h"

#include "common/atomicfile.h"
#include "telnet/proxysetting.h"

#include <QFile>
#include <QFileInfo>

namespace trevant {

namespace {

// A new book's root; the reader does not look at the name.
const char RootName[] = "AddressBook";

// Pairs an element name with a pointer to a TSiteEntry member, so one loop can copy any field in
// either direction.
struct Field {
    const char *element;
    QByteArray TSiteEntry::*text;
};
// The text elements of an entry, in the order Add writes them; "usessh"
// follows them.
const Field TextFields[] = {
    {"name", &TSiteEntry::name},       {"domain", &TSiteEntry::domain},
    {"port", &TSiteEntry::port},       {"WWW", &TSiteEntry::www},
    {"imageupload", &TSiteEntry::imageUpload}, {"proxy", &TSiteEntry::proxy},
};
const char SSHElement[] = "usessh";
// The automatic login's elements, after "usessh"; written only with a text.
const Field LoginFields[] = {
    {"login", &TSiteEntry::login},
    {"loginprompt", &TSiteEntry::loginPrompt},
    {"passwordprompt", &TSiteEntry::passwordPrompt},
};

// An existing login element is overwritten even with empty text. A missing one is created only for
// a non-empty text, so a site without an automatic login gains no empty elements.
void setLoginFields(TXmlNode &e, const TSiteEntry &site)
{
    for (const Field &f : LoginFields) {
        if (TXmlNode *n = e.firstChild(f.element))
            n->setText(site.*f.text);
        else if (!(site.*f.text).isEmpty())
            e.addChild(f.element, site.*f.text);
    }
}

QByteArray yesNo(bool on)
{
    return on ? QByteArrayLiteral("yes") : QByteArrayLiteral("no");
}

} // namespace

// Every member is reset before anything can fail, so no earlier book's error, flags or tree
// survive a later load. A missing file therefore gives an empty, clean book.
TAddressBook::TLoadResult TAddressBook::Load(const QString &name)
{
    fileName = name;
    loadError.clear();
    unreadable = false;
    modified = false;
    unsaved = false;
    doc.clear();
    QFile file(name);
    if (!file.exists())
        return lrMissing;
    // The unreadable flag makes later saves go to RecoveryFileName, so the original file is never
    // overwritten.
    if (!QFileInfo(name).isFile()) {
        // A folder, or a pipe that would block the start until someone writes.
        unreadable = true;
        loadError = QStringLiteral("not a regular file");
        return lrUnreadable;
    }
    if (file.size() > MaxFileSize) {
        unreadable = true;
        // A MaxFileSize of 256 << 20 shifted right by 20 reports 256.
        loadError = QStringLiteral("the file is larger than %1 MB").arg(MaxFileSize >> 20);
        return lrUnreadable;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        unreadable = true;
        loadError = file.errorString();
        return lrUnreadable;
    }
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        unreadable = true;
        loadError = file.errorString();
        return lrUnreadable;
    }
    // A file of nothing but blanks holds no book to lose.
    if (data.trimmed().isEmpty())
        return lrMissing;
    // Every element takes at least one "<": a file with far more of them
    // is refused at once, before a tree of millions of elements is built.
    if (data.count('<') > 2 * MaxElements + 16) {
        unreadable = true;
        loadError = QStringLiteral("more than %1 elements").arg(MaxElements);
        return lrUnreadable;
    }
    // The parser itself enforces the element and field bounds. The '<' count above is only a cheap
    // early check.
    TXmlLimits limits;
    limits.MaxElements = MaxElements;
    limits.MaxTextLength = MaxFieldLength;
    // A parse that succeeds without a root element is also treated as unreadable.
    if (!doc.loadFromData(data, limits) || !doc.hasRoot()) {
        unreadable = true;
        switch (doc.error()) {
        case TXmlError::TooManyElements:
            loadError = QStringLiteral("more than %1 elements").arg(MaxElements);
            break;
        case TXmlError::TextTooLong:
            loadError = QStringLiteral("a field longer than %1 bytes").arg(MaxFieldLength);
            break;
        default:
            loadError = QStringLiteral("not a well-formed address book");
            break;
        }
        return lrUnreadable;
    }
    return lrLoaded;
}

QString TAddressBook::SaveFileName() const
{
    // A book loaded from an unreadable "Address.xml" is saved to "Address.xml.new".
    return unreadable ? RecoveryFileName() : fileName;
}

bool TAddressBook::Save(QString *error)
{
    // An unreadable book that was never changed has nothing worth writing. Returning true leaves
    // the unsaved flag as it was.
    if (unreadable && !modified)
        return true;
    if (!doc.hasRoot())
        doc.setRoot(RootName);
    // The callback's result is written back into the tree, so the book in memory also holds the
    // secured proxy text after Save. Only the first "proxy" of each entry is passed, and only when
    // it has text.
    if (SecureProxyField)
        for (qsizetype i = 0; i < doc.root()->childCount(); ++i)
            if (TXmlNode *proxy = doc.root()->child(i).firstChild("proxy"); proxy && !proxy->text().isEmpty()) {
                QByteArray field = proxy->text();
                SecureProxyField(field);
                proxy->setText(field);
            }
    // Only its owner may read it: it names accounts and proxies, and a
    // book without SecureProxyField may still hold a proxy password.
    if (!WriteFileAtomically(SaveFileName(), doc.saveToData(), error, TFileAccess::OwnerOnly))
        return false;
    // Cleared only after the write succeeded. After a failure the changes still count as unsaved.
    unsaved = false;
    return true;
}

TXmlNode &TAddressBook::Root()
{
    // Creates the root on first use, so Add works on a book loaded from a missing file.
    return doc.hasRoot() ? *doc.root() : doc.setRoot(RootName);
}

int TAddressBook::Count() const
{
    return doc.root() ? int(doc.root()->childCount()) : 0;
}

QByteArray TAddressBook::Name(int i) const
{
    // An out-of-range index gives an empty name instead of failing.
    return i >= 0 && i < Count() ? doc.root()->child(i).childText("name") : QByteArray();
}

TSiteEntry TAddressBook::Entry(int i) const
{
    TSiteEntry site;
    if (i < 0 || i >= Count())
        return site;
    const TXmlNode &e = doc.root()->child(i);
    for (const Field &f : TextFields)
        site.*f.text = e.childText(f.element);
    // Only the exact text "yes" turns SSH on. A missing element or any other text reads as false.
    site.useSSH = e.childText(SSHElement) == "yes";
    for (const Field &f : LoginFields)
        site.*f.text = e.childText(f.element);
    return site;
}

void TAddressBook::Update(int i, const TSiteEntry &site)
{
    if (i < 0 || i >= Count())
        return;
    // Only elements the entry already has are rewritten; the login elements follow setLoginFields'
    // rules.
    TXmlNode &e = Root().child(i);
    for (const Field &f : TextFields)
        if (TXmlNode *n = e.firstChild(f.element))
            n->setText(site.*f.text);
    if (TXmlNode *n = e.firstChild(SSHElement))
        n->setText(yesNo(site.useSSH));
    setLoginFields(e, site);
    modified = unsaved = true;
}

void TAddressBook::Add(const TSiteEntry &site)
{
    TXmlNode &e = Root().addChild("bbs");
    for (const Field &f : TextFields)
        e.addChild(f.element, site.*f.text);
    e.addChild(SSHElement, yesNo(site.useSSH));
    setLoginFields(e, site);
    modified = unsaved = true;
}

void TAddressBook::Remove(int i)
{
    if (i < 0 || i >= Count())
        return;
    Root().removeChild(i);
    modified = unsaved = true;
}

QStringList SecondInstanceArguments(const QString &address, const QString &port, bool useSSH,
                                    const QString &proxy)
{
    // Each value is its own list element. For example, ("host", "23", true, "p") gives -a host -p
    // 23 --ssh --proxy followed by the proxy without its password.
    QStringList args{QStringLiteral("-a"), address, QStringLiteral("-p"), port};
    if (useSSH)
        args << QStringLiteral("--ssh");
    // A proxy made only of blanks adds no --proxy switch.
    if (!proxy.trimmed().isEmpty())
        args << QStringLiteral("--proxy") << ProxyWithoutPassword(proxy);
    return args;
}

} // namespace trevant
