#pragma once
// The text of the help window: the data folder's readme.txt (GBK), or a
// pointer to the user forum when there is none.

#include <QString>

namespace trevant {

// appPath ends in "/". A readme longer than MaxHelpBytes is cut there, so
// that a stray huge file cannot stall the window.
QString HelpText(const QString &appPath);
constexpr qint64 MaxHelpBytes = 4 << 20;

} // namespace trevant
