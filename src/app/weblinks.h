#pragma once
// The program's own web addresses: the help menu's links, the home page,
// the user forum and the feedback mail address, kept in one place.

#include <QString>

namespace trevant::links {

inline const QString HomePage = QStringLiteral("https://trevant.example.org/");
inline const QString OnlineHelp = QStringLiteral("https://trevant.example.org/help/");
inline const QString UserForum = QStringLiteral("https://trevant.example.org/forum/");
// The one link under "友情链接": the toolkit the program is built with.
inline const QString FriendLinkTitle = QStringLiteral("Qt");
inline const QString FriendLink = QStringLiteral("https://www.qt.io/");
inline const QString FeedbackMail = QStringLiteral("mailto:trevant@example.org");
// The program's licence, as the about box states it.
inline const QString Licence = QStringLiteral("GNU General Public License, version 3 or later");

} // namespace trevant::links
