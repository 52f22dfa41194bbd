#pragma once
// AppPath: the folder of the data files, with a trailing "/".

#include <QString>

namespace trevant {

// The executable's folder when the data files stand beside it (the build
// tree, a portable install); otherwise the user's data folder, which is
// filled from the installed defaults on first use.
QString ResolveAppPath();

// The same decision for explicit folders, for tests: exeDir holds the
// program, userDir is the user's data folder, defaultsDir the installed
// defaults. Missing files are copied from defaultsDir into userDir.
QString ResolveAppPath(const QString &exeDir, const QString &userDir, const QString &defaultsDir);

} // namespace trevant
