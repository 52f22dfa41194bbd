/*
 * Reads and writes the data files the settings pages edit, and converts between their bytes and a
 * text box's text. ReadTextFile checks that the file exists, is a regular file and is small enough
 * before reading it. SaveExistingFile writes only over an existing regular file, through
 * WriteFileAtomically. TextFromFileBytes and TextFileBytes convert between GBK bytes with CR LF
 * line ends and box text with LF; IsGbkText and FitsGbk test whether a round trip through GBK
 * changes anything. LoadSettingsLists reads four of the files into the session state and collects
 * a line for each file it could not read.
 */
#include "settings/settingsfiles.h"

#include "text/ansihtml.h"
#include "text/articlepage.h"
#include "session/sessionstate.h"
#include "terminal/gbk.h"

#include <QFile>
#include <QFileInfo>

#include <optional>

namespace trevant {

std::span<const TSettingsGroup> SettingsGroups()
{
    // Each Tag equals the entry's index, so SettingsGroups()[tag] finds a tag's group; Page picks
    // the tab the group goes on.
    static constexpr TSettingsGroup groups[] = {
        {0, spSettingI, "如果包含如下关键字则使用浏览器阅读", "HTMLAction.txt", "meHTMLTag"},
        {1, spSettingI, "对应文本编辑器HTML格式输入按钮", "HTMLformat.txt", "meHTMLBtn"},
        {2, spSettingI, "对应文本编辑器Trevant格式输入按钮", "ORVANEformat.txt", "meLBBtn"},
        {3, spSettingII, "替换规则(从彩色文本到超文本的转换)", "ReplaceRule.xml", "meReplace"},
        {4, spSettingII, "HTML样式模板(CSS)", "css/style.css", "meCSS"},
        {5, spSettingII, "屏幕识别关键字", "ScreenKeywords.txt", "meScreenKeys"},
    };
    return groups;
}

TTextFileRead ReadTextFile(const QString &fileName)
{
    TTextFileRead r;
    const QFileInfo info(fileName);
    r.Exists = info.exists();
    // A missing file gives Exists false, Ok false and no Error, which callers treat apart from a
    // failed read.
    if (!r.Exists)
        return r;
    if (!info.isFile()) {
        r.Error = QStringLiteral("不是普通文件");
        return r;
    }
    if (info.size() >= MaxTextFileSize) {
        // The size shown is in whole megabytes rounded down: a 20,000,000-byte file reads "19 MB".
        r.Error = QStringLiteral("文件太大（%1 MB）").arg(info.size() >> 20);
        return r;
    }
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        r.Error = file.errorString();
        return r;
    }
    r.Bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        r.Error = file.errorString();
        // Bytes from a read that failed partway are dropped, so Bytes is empty whenever Ok is
        // false.
        r.Bytes.clear();
        return r;
    }
    r.Ok = true;
    return r;
}

TSaveOutcome SaveExistingFile(const QString &fileName, const QByteArray &bytes, QString *why)
{
    const QFileInfo info(fileName);
    // Existence is checked before writing, so a save never creates a file.
    if (!info.exists())
        return TSaveOutcome::Missing;
    if (!info.isFile()) {
        if (why)
            *why = QStringLiteral("不是普通文件");
        return TSaveOutcome::Failed;
    }
    return WriteFileAtomically(fileName, bytes, why) ? TSaveOutcome::Saved : TSaveOutcome::Failed;
}

QString TextFromFileBytes(const QByteArray &fileBytes)
{
    QString text = gbk::decode(fileBytes);
    // CR LF is replaced before lone CR so each break becomes one LF: "a\r\nb\r" becomes "a\nb\n",
    // then one trailing LF is chopped, giving "a\nb".
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text;
}

QByteArray TextFileBytes(const QString &boxText)
{
    // An empty box saves an empty file, not a lone CR LF.
    if (boxText.isEmpty())
        return {};
    QString text = boxText;
    // Paragraph separators become LF before LF becomes CR LF; line separators are replaced only
    // afterwards, so they stay lone LFs.
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    // A line separator inside a paragraph (the board row's line breaks,
    // Shift+Enter) is a lone LF.
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    text.replace(QChar::Nbsp, QLatin1Char(' '));
    // The added CR LF ends the last line too: "a\nb" is saved as "a\r\nb\r\n".
    return gbk::encode(text + QStringLiteral("\r\n"));
}

bool IsGbkText(const QByteArray &fileBytes)
{
    // True only when decoding and encoding again gives the same bytes.
    return gbk::encode(gbk::decode(fileBytes)) == fileBytes;
}

bool FitsGbk(const QString &text)
{
    // A character without a GBK code comes back different after the round trip, so the comparison
    // fails.
    return gbk::decode(gbk::encode(text)) == text;
}

QStringList LoadSettingsLists(TSessionState &state)
{
    QStringList problems;
    // The file's bytes when it exists and can be read; a problem otherwise.
    auto read = [&](const char *name) -> std::optional<QByteArray> {
        const QString fileName = state.AppPath + QLatin1String(name);
        TTextFileRead r = ReadTextFile(fileName);
        // Only a file that exists but could not be read adds a problem line.
        if (r.Exists && !r.Ok)
            problems << QStringLiteral("%1：%2").arg(fileName, r.Error);
        return r.Ok ? std::optional<QByteArray>(std::move(r.Bytes)) : std::nullopt;
    };
    // Each structure is replaced only when its file was read; otherwise it keeps its current
    // contents.
    if (auto bytes = read("HTMLformat.txt"))
        state.HTMLBtnList = ParseKeywordList(*bytes);
    if (auto bytes = read("ORVANEformat.txt"))
        state.LBBtnList = ParseKeywordList(*bytes);
    if (auto bytes = read("ReplaceRule.xml")) {
        TXmlDocument doc;
        doc.loadFromData(*bytes); // a malformed file gives the rules before the error
        state.ReplaceRules = ReadReplaceRules(doc);
    }
    if (auto bytes = read("HTMLAction.txt"))
        state.HTMLTagList = ParseKeywordList(*bytes);
    return problems;
}

} // namespace trevant
