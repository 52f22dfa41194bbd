#pragma once
// The files of a ZModem transfer: the file information subpacket, safe
// names for received files, and the download file itself.
//
// A received name comes from the host and is hostile input. It is decoded
// from GBK (so a trail byte 0x5C or 0x7C stays part of its character), cut
// to its last component by both "/" and "\", stripped of control and
// format characters, and refused when nothing usable is left ("noname" is
// used then). A download is written to a new file "NAME.part" in the
// download folder, created with O_EXCL semantics so that no existing file
// or link is ever followed or replaced, and renamed to NAME only when it is
// complete, again never replacing a file (" (1)", " (2)"... go before the
// extension).

#include <QByteArray>
#include <QFile>
#include <QString>

namespace trevant {

struct TZFileInfo {
    QByteArray Name;     // as sent (GBK bytes), up to the first NUL
    qint64 Size = -1;    // -1 when not given
    qint64 ModTime = -1; // seconds since 1970; -1 when not given
};

// Reads the file information subpacket: the name up to the first NUL, then
// the size in decimal and the modification time in octal.
TZFileInfo ParseFileInfo(const char *data, int len);
// name NUL size SP modification time (octal) NUL.
QByteArray BuildFileInfo(const QByteArray &name, qint64 size, qint64 modTime);

// The most UTF-8 bytes of a stored name, leaving room for " (n)" and
// ".part" within the usual 255-byte limit of file systems.
constexpr int NameMaxBytes = 200;

// The name a received file is stored under (see above).
QString SafeFileName(const QByteArray &gbkName);
// "name (n).ext"; "archive (n).tar.gz".
QString NumberedName(const QString &name, int n);
// The user's Downloads folder.
QString DefaultDownloadFolder();

// One file being received.
class TZDownload
{
public:
    ~TZDownload() { Abandon(); }

    // Creates the folder when it is missing, then a new "NAME.part" in it
    // for the first NAME, NAME (1), ... for which neither NAME nor
    // NAME.part exists. False (with ErrorString()) when that fails.
    bool Create(const QString &folder, const QString &name);
    bool Write(const char *data, qint64 len);
    // Closes the file and gives it its final name, never replacing a file
    // that appeared meanwhile; sets the modification time when known.
    bool Complete(qint64 modTime);
    // Closes an unfinished file and keeps it as "NAME.part" with what
    // reached the disk (a full disk may have kept less than was written);
    // an empty one is removed. Returns how many bytes were kept; does
    // nothing when no file is open.
    qint64 Abandon();
    // Abandon(), then what a status line says of it: ": partial file kept
    // as NAME.part (N bytes)", or nothing when nothing was kept.
    QString AbandonNote();

    bool IsOpen() const { return file.isOpen(); }
    QString FileName() const { return name; }      // NAME, without ".part"
    QString PartName() const { return name + QStringLiteral(".part"); }
    QString FinalPath() const { return finalPath; } // after Complete()
    QString ErrorString() const { return error; }

private:
    QFile file;
    QString folder;
    QString name;
    QString finalPath;
    QString error;
};

} // namespace trevant
