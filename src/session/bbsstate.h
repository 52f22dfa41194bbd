#pragma once
// Where the user is on the BBS, as recognised from the screen, and the text
// the status bar shows for each state.

#include <QString>

#include <array>
#include <cstdint>

namespace trevant {

enum TBBSState : int8_t {
    stNone = 0,
    stMainMenu,
    stBoardGroups,
    stBoardList,
    stArticleList,
    stReading,
    stMoreBelow,
    stArticleEnd,
    stPosting,
    stPostMode,
    stChatting,
    stSendingMsg,
    stDigest,
    stUnknown,
};

constexpr int StateCount = 14;

// Status texts, indexed by state; stNone and stUnknown show nothing.
inline const std::array<QString, StateCount> &StateNames()
{
    static const std::array<QString, StateCount> names = {
        QString(),
        QStringLiteral("主选单"),
        QStringLiteral("分类讨论区"),
        QStringLiteral("讨论区列表"),
        QStringLiteral("文章列表"),
        QStringLiteral("阅读文章"),
        QStringLiteral("下面还有"),
        QStringLiteral("文章结束"),
        QStringLiteral("发文章中"),
        QStringLiteral("选择发表方式"),
        QStringLiteral("聊天中"),
        QStringLiteral("发消息中"),
        QStringLiteral("汲取精华"),
        QString(),
    };
    return names;
}

} // namespace trevant
