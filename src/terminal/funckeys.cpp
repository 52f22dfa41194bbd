/*
 * Keeps the function-key table, which maps a scan code, shift state and extended flag to bytes to
 * send or to a menu command. It also reads and writes the key file that extends the table.
 * DefaultFuncKeyTable builds the built-in table from DefaultKeys, and FindFKey and FindFKeys
 * search it. FileToFKeys parses each line with ParseFuncKeyLine and merges it into a copy through
 * AddFKey, and it hands the copy back only when reading succeeded. faSend values live in the file
 * as text with backslash-x hex escapes, converted by StringToFuncKeyValue and
 * FuncKeyValueToString. FKeysToFile writes FormatFuncKeyLine output through QSaveFile.
 */
#include "terminal/funckeys.h"

#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace trevant {

namespace {

// One built-in row; value is converted into table bytes only when DefaultFuncKeyTable runs, not
// stored as is.
struct DefaultKey {
    uint8_t scan;
    TShiftState shift;
    bool ext;
    TFuncAction act;
    const char *value; // key-file notation for faSend, GBK text for faMenu
};

// "地址簿", "帮助信息", "快速离站", "退出程序", "关闭当前页", "切换辅助输入窗",
// "拷贝", "粘贴", "自动回行粘贴", "页面切换" in GBK. The function keys that
// the window's menus name (F1, F2, F10, F12) run those commands here too, so
// that each key means one thing wherever the focus is.
#define MENU_ADDRESSBOOK "\xB5\xD8\xD6\xB7\xB2\xBE"
#define MENU_HELP "\xB0\xEF\xD6\xFA\xD0\xC5\xCF\xA2"
#define MENU_QUICKQUIT "\xBF\xEC\xCB\xD9\xC0\xEB\xD5\xBE"
#define MENU_EXIT "\xCD\xCB\xB3\xF6\xB3\xCC\xD0\xF2"
#define MENU_CLOSEPAGE "\xB9\xD8\xB1\xD5\xB5\xB1\xC7\xB0\xD2\xB3"
#define MENU_AUXINPUT "\xC7\xD0\xBB\xBB\xB8\xA8\xD6\xFA\xCA\xE4\xC8\xEB\xB4\xB0"
#define MENU_COPY "\xBF\xBD\xB1\xB4"
#define MENU_PASTE "\xD5\xB3\xCC\xF9"
#define MENU_AUTOPASTE "\xD7\xD4\xB6\xAF\xBB\xD8\xD0\xD0\xD5\xB3\xCC\xF9"
#define MENU_SWITCHPAGE "\xD2\xB3\xC3\xE6\xC7\xD0\xBB\xBB"

constexpr DefaultKey DefaultKeys[] = {
    {0x48, 0, true, faSend, "\\x1BOA"},
    {0x50, 0, true, faSend, "\\x1BOB"},
    {0x4D, 0, true, faSend, "\\x1BOC"},
    {0x4B, 0, true, faSend, "\\x1BOD"},
    {0x49, 0, true, faSend, "\\x1B[5~"},
    {0x51, 0, true, faSend, "\\x1B[6~"},
    {0x47, 0, true, faSend, "\\x1B[1~"},
    {0x4F, 0, true, faSend, "\\x1B[4~"},
    {0x52, 0, true, faSend, "\\x1B@"},
    {0x0F, 0, false, faSend, "\\x09"},
    {0x53, 0, true, faSend, "\\x7F"},
    {0x3B, 0, false, faMenu, MENU_HELP},
    {0x3C, 0, false, faMenu, MENU_ADDRESSBOOK},
    {0x3D, 0, false, faSend, "\\x1BOR"},
    {0x3E, 0, false, faSend, "\\x1BOS"},
    {0x3F, 0, false, faSend, "\\x1BOt"},
    {0x40, 0, false, faSend, "\\x1BOu"},
    {0x41, 0, false, faSend, "\\x1BOv"},
    {0x42, 0, false, faSend, "\\x1BOl"},
    {0x43, 0, false, faSend, "\\x1BOw"},
    {0x44, 0, false, faMenu, MENU_QUICKQUIT},
    {0x57, 0, false, faSend, "\\x1BOy"},
    {0x58, 0, false, faMenu, MENU_EXIT},
    {0x3B, ssShift, false, faSend, "\\x1B[V"},
    {0x3C, ssShift, false, faSend, "\\x1B[Z"},
    {0x3D, ssShift, false, faSend, "\\x1B[a"},
    {0x3E, ssShift, false, faSend, "\\x1B[b"},
    {0x3F, ssShift, false, faSend, "\\x1B[c"},
    {0x40, ssShift, false, faSend, "\\x1B[d"},
    {0x41, ssShift, false, faSend, "\\x1B[e"},
    {0x42, ssShift, false, faSend, "\\x1B[f"},
    {0x43, ssShift, false, faSend, "\\x1B[g"},
    {0x44, ssShift, false, faSend, "\\x1B[h"},
    {0x85, ssShift, false, faSend, "\\x1B[i"},
    {0x86, ssShift, false, faSend, "\\x1B[j"},
    {0x3B, ssCtrl, false, faSend, "\\x1B[k"},
    {0x3C, ssCtrl, false, faSend, "\\x1B[l"},
    {0x3D, ssCtrl, false, faSend, "\\x1B[m"},
    {0x3E, ssCtrl, false, faMenu, MENU_CLOSEPAGE},
    {0x3F, ssCtrl, false, faMenu, MENU_AUXINPUT},
    {0x40, ssCtrl, false, faSend, "\\x1B[p"},
    {0x41, ssCtrl, false, faSend, "\\x1B[q"},
    {0x42, ssCtrl, false, faSend, "\\x1B[r"},
    {0x43, ssCtrl, false, faSend, "\\x1B[s"},
    {0x44, ssCtrl, false, faSend, "\\x1B[t"},
    {0x85, ssCtrl, false, faSend, "\\x1B[u"},
    {0x86, ssCtrl, false, faSend, "\\x1B[v"},
    {0x52, ssCtrl, false, faMenu, MENU_COPY},
    {0x52, ssShift, true, faMenu, MENU_PASTE},
    {0x53, ssCtrl, true, faMenu, MENU_AUTOPASTE},
    {0x0F, ssCtrl, false, faMenu, MENU_SWITCHPAGE},
    {0x1C, ssCtrl, false, faSend, "\\x0D\\x0A"},
};
// DefaultFuncKeyTable writes row i into t[i] without a bound check, so this count must stay at or
// below FuncKeyCount (64).
static_assert(std::size(DefaultKeys) == 52);

// Shift words in bit order; the reader finds each anywhere in its field.
constexpr const char *ShiftWords[] = {"ssShift", "ssAlt", "ssCtrl", "ssLeft",
                                       "ssRight", "ssMiddle", "ssDouble"};

// Returns 0..15, or -1 for a non-hex character, in either case, so 'b' and 'B' both give 11.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

const TFuncKeysTable &DefaultFuncKeyTable()
{
    // Built once on first call; the slots after the 52 rows stay default-constructed with ScanCode
    // 0, that is empty.
    static const TFuncKeysTable table = [] {
        TFuncKeysTable t{};
        int i = 0;
        for (const DefaultKey &d : DefaultKeys) {
            t[i].ScanCode = d.scan;
            t[i].Shift = d.shift;
            t[i].Ext = d.ext;
            t[i].Act = d.act;
            // Source text "\\x1BOA" is backslash, x, 1, B, O, A; conversion yields the three bytes
            // 0x1B, 'O', 'A'. faMenu text is copied unchanged.
            t[i].Value = d.act == faSend ? StringToFuncKeyValue(d.value) : QByteArray(d.value);
            ++i;
        }
        return t;
    }();
    return table;
}

bool AddFKey(TFuncKeysTable &table, uint8_t scanCode, TShiftState shift, bool ext,
             TFuncAction act, const QByteArray &value)
{
    const QByteArray v = value.left(FuncKeyValueMax);
    for (TFuncKey &k : table) {
        // Matches on scan code and shift only, so the replaced entry keeps its own Ext flag while
        // taking the new action and value.
        if (k.ScanCode != 0 && k.ScanCode == scanCode && k.Shift == shift) {
            k.Act = act;
            k.Value = v;
            return true;
        }
    }
    // Otherwise the first empty slot is used; false when all 64 slots are taken.
    for (TFuncKey &k : table) {
        if (k.ScanCode == 0) {
            k = TFuncKey{scanCode, shift, ext, act, v};
            return true;
        }
    }
    return false;
}

const TFuncKey *FindFKey(const TFuncKeysTable &table, uint8_t scanCode, TShiftState shift, bool ext)
{
    for (const TFuncKey &k : table) {
        // The ScanCode test keeps a lookup for scan code 0 from landing on an empty slot.
        if (k.ScanCode != 0 && k.ScanCode == scanCode && k.Shift == shift && k.Ext == ext)
            return &k;
    }
    return nullptr;
}

std::optional<QByteArray> FindFKeys(const TFuncKeysTable &table, uint8_t scanCode,
                                    TShiftState shift, bool ext)
{
    if (const TFuncKey *k = FindFKey(table, scanCode, shift, ext))
        return k->Value;
    return std::nullopt;
}

QByteArray StringToFuncKeyValue(const QByteArray &text)
{
    QByteArray out;
    // An escape needs four characters, checked by i + 3 < size; output stops at 30 bytes and the
    // rest of the text is dropped.
    for (int i = 0; i < text.size() && out.size() < FuncKeyValueMax;) {
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
            const int hi = hexDigit(text[i + 2]), lo = hexDigit(text[i + 3]);
            if (hi >= 0 && lo >= 0) {
                // "1B" gives 1*16 + 11 = 27. A malformed escape such as "\\xZ1" falls through, and
                // the backslash is copied as a plain byte.
                out.append(char(hi * 16 + lo));
                i += 4;
                continue;
            }
        }
        out.append(text[i]);
        ++i;
    }
    return out;
}

QByteArray FuncKeyValueToString(const QByteArray &value)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    for (char c : value) {
        const unsigned char b = static_cast<unsigned char>(c);
        // Escapes control bytes, bytes above 0x7E, the quote that delimits values in the file and
        // the backslash itself. StringToFuncKeyValue therefore reads the text back to the same
        // bytes; 0x1B becomes "\\x1B".
        if (b < 0x20 || b > 0x7E || b == '\'' || b == '\\') {
            out.append("\\x");
            out.append(hex[b >> 4]);
            out.append(hex[b & 15]);
        } else {
            out.append(c);
        }
    }
    return out;
}

std::optional<TFuncKey> ParseFuncKeyLine(const QByteArray &rawLine)
{
    QByteArray line = rawLine;
    // Strips any mix of trailing CR and LF, since FKeysToFile writes CRLF.
    while (line.endsWith('\r') || line.endsWith('\n'))
        line.chop(1);
    // A blank first field or one starting with ';' marks a comment or empty line.
    const QByteArray first = line.left(line.indexOf(',') < 0 ? line.size() : line.indexOf(','))
                                 .trimmed();
    if (first.isEmpty() || first.startsWith(';'))
        return std::nullopt;

    // Five fields; the value is taken from the first quote after the
    // fourth comma, so commas inside the value are kept.
    int commas[4];
    int from = 0;
    // Fewer than four commas means the line is ignored.
    for (int i = 0; i < 4; ++i) {
        commas[i] = line.indexOf(',', from);
        if (commas[i] < 0)
            return std::nullopt;
        from = commas[i] + 1;
    }
    const QByteArray scanField = line.left(commas[0]).trimmed();
    // Left untrimmed because shift words are found by substring search anywhere in the field.
    const QByteArray shiftField = line.mid(commas[0] + 1, commas[1] - commas[0] - 1);
    const QByteArray extField = line.mid(commas[1] + 1, commas[2] - commas[1] - 1).trimmed();
    const QByteArray actField = line.mid(commas[2] + 1, commas[3] - commas[2] - 1).trimmed();

    TFuncKey key;
    int scan = 0;
    // Uses at most the first two hex digits and stops at the first non-hex one: "3B" gives 59,
    // while "0" or "XY" gives 0 and the line is ignored.
    for (char c : scanField.left(2)) {
        const int d = hexDigit(c);
        if (d < 0)
            break;
        scan = scan * 16 + d;
    }
    if (scan == 0)
        return std::nullopt;
    key.ScanCode = uint8_t(scan);
    // Bit i is set when ShiftWords[i] occurs. "ssShift ssCtrl" gives 0x05, and "ssNormal" matches
    // nothing, giving 0.
    for (int bit = 0; bit < 7; ++bit) {
        if (shiftField.contains(ShiftWords[bit]))
            key.Shift |= TShiftState(1u << bit);
    }
    // Case-insensitive; any other text means FALSE, and any action other than FASEND means faMenu.
    key.Ext = extField.toUpper() == "TRUE";
    key.Act = actField.toUpper() == "FASEND" ? faSend : faMenu;

    // Without an opening quote the value is empty; without a closing quote it runs to the end of
    // the line.
    const int q1 = line.indexOf('\'', commas[3] + 1);
    QByteArray value;
    if (q1 >= 0) {
        const int q2 = line.indexOf('\'', q1 + 1);
        // Spaces inside the quotes are part of the value: a key may send one.
        value = q2 < 0 ? line.mid(q1 + 1) : line.mid(q1 + 1, q2 - q1 - 1);
    }
    // Escapes are decoded for faMenu lines too, and the result is cut to 30 bytes.
    key.Value = StringToFuncKeyValue(value);
    return key;
}

QByteArray FormatFuncKeyLine(const TFuncKey &key)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray line;
    // Two uppercase hex digits: 0x3B gives "3B".
    line.append(hex[key.ScanCode >> 4]);
    line.append(hex[key.ScanCode & 15]);
    line.append(", ");
    // 0x05 gives "ssShift ssCtrl ", with a trailing space; ParseFuncKeyLine reads it back by
    // substring search.
    if (key.Shift == 0) {
        line.append("ssNormal");
    } else {
        for (int bit = 0; bit < 7; ++bit) {
            if (key.Shift & (1u << bit)) {
                line.append(ShiftWords[bit]);
                line.append(' ');
            }
        }
    }
    line.append(", ");
    line.append(key.Ext ? "TRUE" : "FALSE");
    line.append(", ");
    line.append(key.Act == faSend ? "faSend" : "faMenu");
    line.append(", '");
    // faMenu values are written as raw bytes, faSend values in escaped form.
    line.append(key.Act == faSend ? FuncKeyValueToString(key.Value) : key.Value);
    line.append("'");
    return line;
}

namespace {

// Opens a regular file for reading. The file is opened without waiting, so
// that a named pipe put in its place cannot block, and checked after opening,
// so that it cannot be swapped between the check and the open.
bool openRegularFile(QFile &f, const QString &fileName, QString *error)
{
    // The reason is stored only when the caller passed an error pointer.
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    const QByteArray path = QFile::encodeName(fileName);
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer.
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    struct stat st;
    // fstat checks the descriptor already opened, not the path, so the file checked is the file
    // read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(QStringLiteral("not a regular file"));
    }
    // Clears O_NONBLOCK again so reads wait normally; if F_GETFL fails, the flags are left as they
    // are.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // With AutoCloseHandle the QFile owns the descriptor once opened; on failure it is closed
    // here.
    if (!f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fail(f.errorString());
    }
    return true;
}

} // namespace

bool FileToFKeys(TFuncKeysTable &table, const QString &fileName, QString *error)
{
    QFile f;
    if (!openRegularFile(f, fileName, error))
        return false;
    // Changes go to a copy; the early return on a read error skips the assignment at the end.
    TFuncKeysTable merged = table;
    int definitions = 0;
    // Only parsed definitions count toward the 64, so comments and ignored lines do not end the
    // read.
    while (definitions < FuncKeyCount && !f.atEnd()) {
        QByteArray line = f.readLine(KeyFileLineMax + 1);
        // An empty result counts as a failure only when the device reports an error.
        if (line.isEmpty() && f.error() != QFileDevice::NoError) {
            if (error)
                *error = f.errorString();
            return false;
        }
        // The rest of an overlong line is skipped, never read as a line.
        if (!line.endsWith('\n')) {
            // Discards the remainder of an overlong line up to its newline. A last line without a
            // newline reaches this loop too, and getChar simply fails at the end of the file.
            char c;
            while (f.getChar(&c) && c != '\n') {
            }
        }
        if (auto key = ParseFuncKeyLine(line)) {
            // AddFKey's result is ignored: once all slots are used, further definitions still
            // count but are dropped.
            AddFKey(merged, key->ScanCode, key->Shift, key->Ext, key->Act, key->Value);
            ++definitions;
        }
    }
    table = merged;
    return true;
}

bool FKeysToFile(const TFuncKeysTable &table, const QString &fileName)
{
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves the old file in place.
    QSaveFile f(fileName);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    for (const TFuncKey &k : table) {
        if (k.ScanCode == 0)
            continue;
        f.write(FormatFuncKeyLine(k));
        // Lines end in CRLF; ParseFuncKeyLine strips both characters.
        f.write("\r\n");
    }
    return f.commit();
}

} // namespace trevant
