// The key file: reading any bytes as xterm.kbd, then writing the table and
// reading it back. The front of the input is the key file merged into the
// default table; definitions made from the steering bytes are added to it
// through AddFKey. The table must keep its invariants (64 entries, values
// of at most 30 bytes, one entry per scan code and shift state), and the
// file FKeysToFile writes must read back into an empty table as the same
// table. A menu action's name is written as it stands, so a name holding
// a quote, a line end or a "\x" escape cannot come back; for those only
// the other fields are compared.

#include "../common/fuzzinput.h"

#include "terminal/funckeys.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

using namespace trevant;
using namespace trevant::fuzz;

namespace {

std::unique_ptr<QTemporaryDir> folder;

void CheckTable(const TFuncKeysTable &t)
{
    for (int i = 0; i < FuncKeyCount; ++i) {
        FUZZ_CHECK_MSG(t[i].Value.size() <= FuncKeyValueMax, "entry %d", i);
        if (t[i].ScanCode == 0)
            continue;
        FUZZ_CHECK_MSG(t[i].Shift < 0x80, "entry %d", i);
        for (int j = 0; j < i; ++j)
            FUZZ_CHECK_MSG(t[j].ScanCode != t[i].ScanCode || t[j].Shift != t[i].Shift,
                           "entries %d and %d", j, i);
        // Lookups find the first matching entry.
        const TFuncKey *found = FindFKey(t, t[i].ScanCode, t[i].Shift, t[i].Ext);
        FUZZ_CHECK(found && found <= &t[i]);
    }
}

bool MenuNameSurvives(const QByteArray &v)
{
    if (v.contains('\'') || v.contains('\r') || v.contains('\n'))
        return false;
    // The reader turns \xHH into a byte, for menu names as well.
    return StringToFuncKeyValue(v) == v;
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
    const int extra = in.Range(0, 8);
    QList<TFuncKey> added;
    for (int i = 0; i < extra; ++i) {
        TFuncKey k;
        k.ScanCode = uint8_t(in.Byte());
        k.Shift = TShiftState(in.Byte() & 0x7F);
        k.Ext = in.Bool();
        k.Act = in.Bool() ? faMenu : faSend;
        for (int n = in.Range(0, FuncKeyValueMax); n > 0; --n)
            k.Value.append(char(in.Byte()));
        added << k;
    }
    const QByteArray keyFile = in.TakeRest();

    const QString path = folder->filePath(QStringLiteral("xterm.kbd"));
    {
        QFile f(path);
        FUZZ_CHECK(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(keyFile);
    }
    TFuncKeysTable table = DefaultFuncKeyTable();
    QString error;
    FUZZ_CHECK(FileToFKeys(table, path, &error));
    CheckTable(table);
    for (const TFuncKey &k : added) {
        if (k.ScanCode != 0)
            AddFKey(table, k.ScanCode, k.Shift, k.Ext, k.Act, k.Value);
    }
    CheckTable(table);

    // Each definition's own line reads back as the definition.
    for (const TFuncKey &k : table) {
        if (k.ScanCode == 0 || (k.Act == faMenu && !MenuNameSurvives(k.Value)))
            continue;
        const std::optional<TFuncKey> back = ParseFuncKeyLine(FormatFuncKeyLine(k));
        FUZZ_CHECK(back && *back == k);
    }

    // The whole table through its file.
    const QString written = folder->filePath(QStringLiteral("written.kbd"));
    FUZZ_CHECK(FKeysToFile(table, written));
    TFuncKeysTable reread{};
    FUZZ_CHECK(FileToFKeys(reread, written, &error));
    CheckTable(reread);
    int j = 0;
    for (const TFuncKey &k : table) {
        if (k.ScanCode == 0)
            continue;
        FUZZ_CHECK_MSG(j < FuncKeyCount, "more entries written than read");
        const TFuncKey &r = reread[j++];
        FUZZ_CHECK_MSG(r.ScanCode == k.ScanCode && r.Shift == k.Shift && r.Ext == k.Ext
                           && r.Act == k.Act,
                       "entry %d", j - 1);
        if (k.Act == faSend || MenuNameSurvives(k.Value))
            FUZZ_CHECK_MSG(r.Value == k.Value, "entry %d: value", j - 1);
    }
    for (; j < FuncKeyCount; ++j)
        FUZZ_CHECK_MSG(reread[j].ScanCode == 0, "entry %d read but not written", j);
    return 0;
}
