// The address book on any file: loading, the dialog's changes (add, update,
// remove) taken from the steering bytes, saving and loading again. A book
// that was read and saved must load as the same tree and the same entries;
// fields the user typed must come back as typed unless the file format
// cannot hold them (texts are trimmed, and a text holding both "<" and
// "]]>" fits neither plain text nor a CDATA section). A file that could not
// be read is never written over: its bytes stay, and changes go to the
// recovery file.

#include "../common/fuzzinput.h"
#include "../common/xmlcheck.h"

#include "addressbook/addressbook.h"

#include <QFile>
#include <QTemporaryDir>

#include <memory>

using namespace trevant;
using namespace trevant::fuzz;

namespace {

std::unique_ptr<QTemporaryDir> folder;

QByteArray TypedText(TFuzzInput &in)
{
    static const char *const samples[] = {"bbs.example.org", "23", " padded ", "a<b", "x]]>y<",
                                          "\xb2\xe2\xca\xd4", "", "&amp;", "\r\n"};
    if (in.Bool())
        return samples[in.Range(0, 8)];
    QByteArray t;
    for (int n = in.Range(0, 12); n > 0; --n)
        t.append(char(in.Byte()));
    return t;
}

TSiteEntry TypedSite(TFuzzInput &in)
{
    TSiteEntry s;
    s.name = TypedText(in);
    s.domain = TypedText(in);
    s.port = TypedText(in);
    s.www = TypedText(in);
    s.imageUpload = TypedText(in);
    s.proxy = TypedText(in);
    s.useSSH = in.Bool();
    return s;
}

// Whether the file keeps a text exactly.
bool Keepable(const QByteArray &t)
{
    auto blank = [](char c) { return uchar(c) <= 0x20 || uchar(c) == 0x7F; };
    if (!t.isEmpty() && (blank(t.front()) || blank(t.back())))
        return false;
    return !(t.contains('<') && t.contains("]]>"));
}

void CheckKept(const TSiteEntry &typed, const TSiteEntry &read, int i)
{
    const QByteArray TSiteEntry::*fields[] = {&TSiteEntry::name, &TSiteEntry::domain,
                                              &TSiteEntry::port, &TSiteEntry::www,
                                              &TSiteEntry::imageUpload, &TSiteEntry::proxy};
    for (auto f : fields)
        if (Keepable(typed.*f))
            FUZZ_CHECK_MSG(typed.*f == read.*f, "entry %d: '%s' read back as '%s'", i,
                           (typed.*f).constData(), (read.*f).constData());
    FUZZ_CHECK(typed.useSSH == read.useSSH);
}

QByteArray FileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    folder = ScratchFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TFuzzInput in(data, size);
    // The dialog's changes come from the steering bytes; what is left of
    // the front is the file.
    struct Change {
        int kind, index;
        TSiteEntry site;
    };
    std::vector<Change> changes;
    for (int n = in.Range(0, 4); n > 0; --n) {
        Change c{in.Range(0, 2), in.Range(-1, 6), {}};
        if (c.kind != 2)
            c.site = TypedSite(in);
        changes.push_back(c);
    }
    const QByteArray file = in.TakeRest();

    const QString path = folder->filePath(QStringLiteral("Address.xml"));
    QFile::remove(path);
    QFile::remove(path + QStringLiteral(".new"));
    {
        QFile f(path);
        FUZZ_CHECK(f.open(QIODevice::WriteOnly));
        f.write(file);
    }

    TAddressBook book;
    const TAddressBook::TLoadResult result = book.Load(path);
    const bool unreadable = result == TAddressBook::lrUnreadable;
    FUZZ_CHECK(unreadable == !book.LoadError().isEmpty());

    // The dialog's view of the book, changed as the book is.
    std::vector<TSiteEntry> shown;
    std::vector<bool> typed; // entries whose fields the user typed in full
    for (int i = 0; i < book.Count(); ++i) {
        shown.push_back(book.Entry(i));
        typed.push_back(false);
    }
    for (const Change &c : changes) {
        switch (c.kind) {
        case 0:
            book.Add(c.site);
            shown.push_back(c.site);
            typed.push_back(true);
            break;
        case 1:
            book.Update(c.index, c.site);
            // An entry missing some elements keeps them missing.
            if (c.index >= 0 && c.index < int(shown.size())) {
                shown[size_t(c.index)] = book.Entry(c.index);
                typed[size_t(c.index)] = true;
            }
            break;
        case 2:
            book.Remove(c.index);
            if (c.index >= 0 && c.index < int(shown.size())) {
                shown.erase(shown.begin() + c.index);
                typed.erase(typed.begin() + c.index);
            }
            break;
        }
    }
    FUZZ_CHECK(book.Count() == int(shown.size()));

    QString error;
    FUZZ_CHECK(book.Save(&error));
    if (unreadable) {
        FUZZ_CHECK(FileBytes(path) == file);
        if (!book.Modified()) {
            FUZZ_CHECK(!QFile::exists(book.RecoveryFileName()));
            return 0;
        }
    }

    TAddressBook again;
    FUZZ_CHECK(again.Load(book.SaveFileName()) == TAddressBook::lrLoaded);
    if (std::find(typed.begin(), typed.end(), true) == typed.end())
        FUZZ_CHECK(SameDocument(book.Document(), again.Document()));
    FUZZ_CHECK(again.Count() == int(shown.size()));
    for (int i = 0; i < again.Count(); ++i) {
        const TSiteEntry read = again.Entry(i);
        if (typed[size_t(i)])
            CheckKept(shown[size_t(i)], read, i);
        else
            FUZZ_CHECK(read == book.Entry(i));
    }
    return 0;
}
