#pragma once
// Where pages too large to hand to the browser inline are written: a
// folder of this program run's own ("pages/<process id>" in the user's
// cache folder, readable by the user alone). The files go when the browser
// is done with them, when the program ends by SIGTERM, SIGINT or SIGHUP
// (the handler removes them, then ends the program as the signal would
// have), and otherwise at the next start, which removes the folders of
// runs that are no longer running.

#include <QString>

namespace trevant {

// This run's folder, created on first use; empty when it cannot be made.
QString PrivatePageFolder();

// Removes the page folders of runs that have ended (at start).
void CleanStalePageFolders();
// Removes this run's folder when nothing is left in it (at the end).
void RemoveEmptyPageFolder();

// A page file the signal handler removes; forgotten again when the file
// is gone. At most a few at a time are remembered.
void RememberPageFile(const QString &path);
void ForgetPageFile(const QString &path);

} // namespace trevant
