#pragma once
// What the browser's events show in the status bar.

#include <QString>

#include <optional>

namespace trevant {

// Panel 1 during a load: "Downloading...:45% Finished". Nothing when the
// total is unknown (0), so the panel keeps its text.
std::optional<QString> BrowserProgressText(int progress, int progressMax);

inline const QString DocumentCompleteText = QStringLiteral("Document Complete");

// The file name Save offers for a page of this title: the title made safe
// as a name (no "/", no control characters, no leading dot, at most 80
// characters) with ".htm"; "article.htm" for an empty one.
QString DefaultSaveName(const QString &title);

// The article's title in a page made of it (its "标  题:" line, without
// tags; entities read back).
QString PageArticleTitle(const QByteArray &html);

} // namespace trevant
