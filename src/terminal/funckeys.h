#pragma once
// The function-key table: 64 definitions that map a key (PC set-1 scan code,
// shift state, extended flag) to bytes for the host or to a menu action,
// and the key file that extends it (xterm.kbd).
//
// Table invariants: entries are searched from 0 to 63 and the first match
// wins; ScanCode 0 marks an empty entry; a Value holds at most 30 bytes.

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace trevant {

// Shift-state bits as stored in the table and the key file.
using TShiftState = uint8_t;
enum : TShiftState {
    ssShift = 0x01,
    ssAlt = 0x02,
    ssCtrl = 0x04,
    ssLeft = 0x08,
    ssRight = 0x10,
    ssMiddle = 0x20,
    ssDouble = 0x40,
};

enum TFuncAction : uint8_t { faSend, faMenu };

constexpr int FuncKeyCount = 64;
constexpr int FuncKeyValueMax = 30;

struct TFuncKey {
    uint8_t ScanCode = 0;
    TShiftState Shift = 0;
    bool Ext = false;
    TFuncAction Act = faSend;
    QByteArray Value; // at most FuncKeyValueMax bytes
    bool operator==(const TFuncKey &) const = default;
};

using TFuncKeysTable = std::array<TFuncKey, FuncKeyCount>;

// The built-in table: 52 definitions, then 12 empty entries.
const TFuncKeysTable &DefaultFuncKeyTable();

bool AddFKey(TFuncKeysTable &table, uint8_t scanCode, TShiftState shift, bool ext,
             TFuncAction act, const QByteArray &value);
// The first entry matching all three; nullptr when none does.
const TFuncKey *FindFKey(const TFuncKeysTable &table, uint8_t scanCode, TShiftState shift, bool ext);
std::optional<QByteArray> FindFKeys(const TFuncKeysTable &table, uint8_t scanCode,
                                    TShiftState shift, bool ext);

// Merges the definitions of a key file into the table: at most 64
// definitions (comments, blank and ignored lines do not count), each line
// at most KeyFileLineMax bytes (the rest of a longer line is skipped). Only
// a regular file is read, so a named pipe or a device in its place cannot
// stall the caller. Returns false, with the reason in `error` when given,
// when the file could not be read; the table is then unchanged.
constexpr int KeyFileLineMax = 4095;
bool FileToFKeys(TFuncKeysTable &table, const QString &fileName, QString *error = nullptr);
// Writes every non-empty entry, one line each; false when writing failed.
bool FKeysToFile(const TFuncKeysTable &table, const QString &fileName);

// Parses one line of a key file; nullopt for comments, empty and ignored lines.
std::optional<TFuncKey> ParseFuncKeyLine(const QByteArray &line);
QByteArray FormatFuncKeyLine(const TFuncKey &key);

QByteArray FuncKeyValueToString(const QByteArray &value);
QByteArray StringToFuncKeyValue(const QByteArray &text);

} // namespace trevant
