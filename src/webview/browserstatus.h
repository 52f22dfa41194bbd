#pragma once
// What the browser's events show in the status bar.

#include <QString>

#include <optional>

namespace trevant {

// Panel 1 during a load: "Downloading...:45% Finished". Nothing when the
// total is unknown (0), so the panel keeps its text.
std::optional<QString> BrowserProgressText(int progress, int progressMax);

inline const QString DocumentCompleteText = QStringLiteral("Document Complete");

} // namespace trevant
