#pragma once
// Writing the user's files so that nothing is lost: the new content goes
// to a temporary file beside the old one, which it replaces by a rename
// only once every byte is on disk. On any failure (a full disk, a size
// limit, a folder that is not writable) the old file stays exactly as it
// was, no temporary file is left behind, and the reason given is the
// system's own ("No space left on device", "File too large", ...).

#include <QByteArrayView>
#include <QString>

namespace trevant {

enum class TFileAccess {
    Default,   // an existing file keeps its mode; a new one gets the usual one
    OwnerOnly, // readable and writable by the owner alone (mode 0600): files with secrets
};

// False with the reason in *why when the file could not be written.
bool WriteFileAtomically(const QString &fileName, QByteArrayView bytes, QString *why = nullptr,
                         TFileAccess access = TFileAccess::Default);

// Makes a file readable and writable by its owner alone, creating it empty
// when it does not exist yet. False when that could not be done.
bool MakeFileOwnerOnly(const QString &fileName);

} // namespace trevant
