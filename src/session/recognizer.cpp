#include "session/recognizer.h"

#include "session/bbsstate.h"

#include <string_view>

namespace trevant {

QByteArrayView FindKeyword(QByteArrayView text, const QList<QByteArray> &words)
{
    // Every block runs a few dozen of these searches over short rows: a
    // scan for the first byte and a compare is the quickest way through.
    const std::string_view row(text.data(), size_t(text.size()));
    for (const QByteArray &w : words)
        if (!w.isEmpty() && row.find(std::string_view(w.constData(), size_t(w.size()))) != row.npos)
            return w;
    return {};
}

TRecognition RecogniseScreen(const TScreenRows &rows, const TScreenMemory &previous,
                             const TScreenKeywords &kw)
{
    TRecognition r;
    r.Next = previous;
    auto has = [&kw](QByteArrayView row, TScreenKey key) {
        return !FindKeyword(row, kw[key]).isEmpty();
    };

    if (has(rows.Top, skMessage)) {
        r.Next.NoticeKind = 1;
        r.ShowTerminal = true;
        // The message is itself the notice: a user away from the window
        // hears of it now, not only when some later block arrives.
        r.Notify = true;
        r.Stopped = true;
        return r;
    }
    if (has(rows.Bottom, skMailBottom) || has(rows.Top, skMailTop))
        r.Next.NoticeKind = 2;
    if (has(rows.Bottom, skEditor)) {
        r.Next.State = stPosting;
        if (!previous.PostWriterOpened) {
            r.Next.PostWriterOpened = true;
            r.OpenPostWriter = true;
        }
        r.Stopped = true;
        return r;
    }

    // Steps 4-15: each match overrides the ones before it.
    struct Test {
        TScreenKey Key;
        QByteArrayView TScreenRows::*Row;
        TBBSState State;
    };
    static constexpr Test beforeNotice[] = {
        {skMainMenu, &TScreenRows::Top, stMainMenu},
        {skBoardGroups, &TScreenRows::Top, stBoardGroups},
        {skBoardList, &TScreenRows::Top, stBoardList},
        {skArticleList, &TScreenRows::Top, stArticleList},
        {skReading, &TScreenRows::Top, stReading},
        {skMoreBelow, &TScreenRows::Bottom, stMoreBelow},
        {skDigest, &TScreenRows::Second, stDigest},
    };
    static constexpr Test afterNotice[] = {
        {skPostMode, &TScreenRows::Top, stPostMode},
        {skArticleEnd, &TScreenRows::Bottom, stArticleEnd},
        {skHelp, &TScreenRows::Bottom, stPosting},
    };
    r.Next.State = stUnknown;
    for (const Test &t : beforeNotice)
        if (has(rows.*t.Row, t.Key))
            r.Next.State = t.State;
    r.MoreBelow = has(rows.Bottom, skMoreBelow);
    r.Notify = r.Next.NoticeKind == 1 || r.Next.NoticeKind == 2;
    for (const Test &t : afterNotice)
        if (has(rows.*t.Row, t.Key))
            r.Next.State = t.State;
    if (has(rows.Top, skPostMode))
        r.Next.PostWriterOpened = false;
    r.ArticleEnd = has(rows.Bottom, skArticleEnd);
    return r;
}

} // namespace trevant
