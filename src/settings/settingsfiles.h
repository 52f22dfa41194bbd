#pragma once
// The data files the settings pages edit, and the loader of the working
// structures the program uses.
//
// Each group of the pages shows one file of the data folder in a text box.
// "Load" replaces the box's text by the file's; "save" writes the box back,
// but only over a file that exists (a missing file stays missing), and
// atomically: the text goes to a temporary file beside it, which then
// replaces the old one, so a failed save leaves the old file as it was.
// Files are GBK text; in the box line breaks are plain LF, on disk every
// line (the last one too) ends in CR LF.
//
// The working structures are read from the files only by LoadSettingsLists
// (at start and on "reload all"): an edit reaches the program by saving the
// box and reloading.

#include "common/atomicfile.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <span>

namespace trevant {

struct TSessionState;

enum TSettingsPage { spSettingI = 0, spSettingII = 1 };

struct TSettingsGroup {
    int Tag;             // index of its text box and buttons
    TSettingsPage Page;
    const char *Caption; // the group box's caption
    const char *File;    // relative to the data folder; the buttons' hint
    const char *Memo;    // the text box's name
};

// The groups, in Tag order.
std::span<const TSettingsGroup> SettingsGroups();

// Files of this size or more are not text to edit here; they are not read.
inline constexpr qint64 MaxTextFileSize = 16 << 20;

struct TTextFileRead {
    bool Exists = false;
    bool Ok = false;    // Bytes holds the file
    QByteArray Bytes;
    QString Error;      // why an existing file could not be read
};
TTextFileRead ReadTextFile(const QString &fileName);

enum class TSaveOutcome { Saved, Missing, Failed };
// As WriteFileAtomically (app/atomicfile.h), but only over a file that exists.
TSaveOutcome SaveExistingFile(const QString &fileName, const QByteArray &bytes,
                              QString *why = nullptr);

// A text file's bytes as a text box shows them, and back. Back, each
// paragraph (line) ends in CR LF and a line separator within one (as a
// text box's raw text holds it) becomes a lone LF.
QString TextFromFileBytes(const QByteArray &fileBytes);
QByteArray TextFileBytes(const QString &boxText);
// The file's bytes are GBK text throughout: shown and saved again they
// come back unchanged (line breaks aside).
bool IsGbkText(const QByteArray &fileBytes);
// Every character of the text has a GBK code; others would be saved as "?".
bool FitsGbk(const QString &text);

// Fills the templates, the replace rules and the browser keywords from
// their files in the data folder, in this order: HTMLformat.txt,
// ORVANEformat.txt, ReplaceRule.xml, HTMLAction.txt. A missing file leaves
// its structure as it was. Returns a line for each file that exists but
// could not be read.
QStringList LoadSettingsLists(TSessionState &state);

} // namespace trevant
