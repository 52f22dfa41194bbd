/*
 * Builds the keyword table the screen recogniser searches, either the built-in GBK table or one
 * read from a keyword file. LoadScreenKeywords opens and size-checks the file and hands its bytes
 * to ParseScreenKeywords, which reads it line by line and lays each named key's keywords over the
 * defaults. A missing or oversized file, or any bad line, returns the whole built-in table through
 * builtIn, with UsedDefaults set and a status-bar message. KeyNames is matched by position against
 * TScreenKey, so the two must keep the same order.
 */
#include "session/screenkeywords.h"

#include <QFile>
#include <QFileInfo>

namespace trevant {

namespace {

// The array size ties the count to ScreenKeyCount, but the order of the names is kept only by
// hand.
constexpr const char *KeyNames[ScreenKeyCount] = {
    "message",  "mail-bottom", "mail-top", "editor",    "main-menu",   "board-groups", "board-list",
    "article-list", "reading", "more-below", "digest", "post-mode", "article-end", "help",
};

// Every fallback goes through here; it is the only place UsedDefaults is set, and the message is
// the given reason followed by a fixed suffix.
TKeywordFileResult builtIn(const QString &why)
{
    TKeywordFileResult result;
    result.Keywords = TScreenKeywords::Defaults();
    result.UsedDefaults = true;
    result.Message = why + QStringLiteral("，改用内置关键字");
    return result;
}

constexpr char FirstPageKeyName[] = "first-page-key";

// Returns -1 for any unknown name; first-page-key is not in the list, so it must be caught before
// this is called.
int keyOf(QByteArrayView name)
{
    for (int i = 0; i < ScreenKeyCount; ++i)
        if (name == KeyNames[i])
            return i;
    return -1;
}

} // namespace

std::span<const char *const> ScreenKeyNames()
{
    return KeyNames;
}

const TScreenKeywords &TScreenKeywords::Defaults()
{
    // GBK bytes of the keywords.
    static const TScreenKeywords table = [] {
        TScreenKeywords t;
        auto set = [&t](TScreenKey k, std::initializer_list<const char *> words) {
            for (const char *w : words)
                t.Words[size_t(k)].append(QByteArray(w));
        };
        set(skMessage, {"^Z\xBB\xD8"});                                  // ^Z回
        set(skMailBottom, {"\xA1\xD1"});                                 // ⊙
        set(skMailTop, {"\xC4\xFA\xD3\xD0\xD0\xC5\xBC\xFE"});            // 您有信件
        set(skEditor, {"Ctrl-Q"});
        set(skMainMenu, {"\xD6\xF7\xD1\xA1\xB5\xA5"});                   // 主选单
        set(skBoardGroups, {"\xB7\xD6\xC0\xE0\xCC\xD6\xC2\xDB\xC7\xF8"}); // 分类讨论区
        set(skBoardList, {"\xCC\xD6\xC2\xDB\xC7\xF8\xC1\xD0\xB1\xED"});  // 讨论区列表
        set(skArticleList, {"\xB0\xE5\xD6\xF7", "\xB0\xE6\xD6\xF7"});   // 板主, 版主
        set(skReading, {"\xB7\xA2\xD0\xC5\xC8\xCB:"});                   // 发信人:
        set(skMoreBelow, {"\xCF\xC2\xC3\xE6\xBB\xB9\xD3\xD0\xE0\xB8"});  // 下面还有喔
        set(skDigest, {"\xBC\xC4\xBB\xD8\xD7\xD4\xBC\xBA\xB5\xC4\xD0\xC5\xCF\xE4"}); // 寄回自己的信箱
        set(skPostMode, {"\xD7\xAA\xD0\xC5"});                           // 转信
        set(skArticleEnd, {"\xD4\xC4\xB6\xC1\xCE\xC4\xD5\xC2",           // 阅读文章
                           "\xD4\xC4\xB6\xC1\xBE\xAB\xBB\xAA\xC7\xF8\xD7\xCA\xC1\xCF"}); // 阅读精华区资料
        set(skHelp, {"\xC7\xF3\xBE\xC8"});                               // 求救
        return t;
    }();
    return table;
}

TKeywordFileResult ParseScreenKeywords(const QByteArray &fileBytes)
{
    TKeywordFileResult result;
    std::array<QList<QByteArray>, ScreenKeyCount> fromFile;
    QByteArray firstPageKey;
    int lineNo = 0;
    qsizetype start = 0;
    const qsizetype n = fileBytes.size();
    // Uses <= so a last line without a line end is still read. For "a=b\n" (n=4), the first pass
    // reads [0,3); the second reads an empty line at 4, which is skipped, and start becomes 5.
    while (start <= n) {
        qsizetype end = start;
        while (end < n && fileBytes[end] != '\r' && fileBytes[end] != '\n')
            ++end;
        const QByteArray line = fileBytes.mid(start, end - start);
        ++lineNo;
        // CRLF counts as one line end, so lineNo stays right; a lone CR or LF ends a line too.
        if (end < n && fileBytes[end] == '\r' && end + 1 < n && fileBytes[end + 1] == '\n')
            ++end;
        start = end + 1;

        if (line.trimmed().isEmpty() || line.startsWith('#'))
            continue;
        const qsizetype eq = line.indexOf('=');
        // An empty first-page-key value fails this test and then fails keyOf below, so it breaks
        // the whole file.
        if (eq > 0 && QByteArrayView(line).first(eq).trimmed() == FirstPageKeyName
            && eq + 1 < line.size()) {
            firstPageKey = line.mid(eq + 1);
            continue;
        }
        const int key = eq < 0 ? -1 : keyOf(QByteArrayView(line).first(eq).trimmed());
        if (key < 0 || eq + 1 >= line.size())
            return builtIn(QStringLiteral("屏幕关键字文件第 %1 行有误").arg(lineNo));
        // Only the name is trimmed; the keyword keeps its spaces.
        fromFile[size_t(key)].append(line.mid(eq + 1));
    }
    result.Keywords = TScreenKeywords::Defaults();
    // A key named in the file replaces its built-in keywords wholly rather than adding to them.
    for (int k = 0; k < ScreenKeyCount; ++k)
        if (!fromFile[size_t(k)].isEmpty())
            result.Keywords.Words[size_t(k)] = fromFile[size_t(k)];
    if (!firstPageKey.isEmpty())
        result.Keywords.FirstPageKey = firstPageKey;
    return result;
}

TKeywordFileResult LoadScreenKeywords(const QString &fileName)
{
    const QString name = QFileInfo(fileName).fileName();
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return builtIn(QStringLiteral("找不到屏幕关键字文件 %1").arg(name));
    // A keyword file is a few lines; anything huge is not one.
    constexpr qint64 MaxFileSize = 1 << 20;
    if (file.size() > MaxFileSize)
        return builtIn(QStringLiteral("屏幕关键字文件 %1 过大").arg(name));
    return ParseScreenKeywords(file.readAll());
}

} // namespace trevant
