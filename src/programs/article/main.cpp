// trevant-article: turns a saved BBS capture (GBK bytes with escape
// sequences) into the HTML page Trevant shows for it, on standard output.

#include "text/articlepage.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

using namespace trevant;

namespace {

// The data folder: beside the program (build tree, portable install), or
// the installed defaults; the same marker file as the application uses.
QString defaultAppPath()
{
    // The installed share/trevant folder is used only when the program's own folder lacks
    // readme.txt and the installed folder has it; in every other case, even when neither has it,
    // the program's folder is used.
    const QString exeDir = QCoreApplication::applicationDirPath();
    const QString installed = QDir::cleanPath(exeDir + "/../share/trevant");
    if (!QFileInfo::exists(exeDir + "/readme.txt") &&
        QFileInfo::exists(installed + "/readme.txt"))
        return installed;
    return exeDir;
}

int fail(const QString &message, int code)
{
    // Returns the exit code it is given, so callers can write return fail(...).
    std::fprintf(stderr, "trevant-article: %s\n", qPrintable(message));
    return code;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("trevant-article");

    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Converts a saved BBS article (GBK text with ANSI escape sequences) into an HTML page "
        "and writes it to standard output.");
    parser.addHelpOption();
    const QCommandLineOption htmlOpt("html-article", "Build the page without <pre>.");
    const QCommandLineOption autoOpt(
        "auto", "Build it without <pre> only if the article holds a keyword of the keyword file.");
    const QCommandLineOption rulesOpt("rules", "Replace rules (default: APP_PATH/ReplaceRule.xml).",
                                      "FILE");
    const QCommandLineOption keywordsOpt(
        "keywords", "Keyword list for --auto (default: APP_PATH/HTMLAction.txt).", "FILE");
    const QCommandLineOption appPathOpt(
        "app-path", "Data folder the page refers to (default: the program's data folder).", "DIR");
    parser.addOptions({htmlOpt, autoOpt, rulesOpt, keywordsOpt, appPathOpt});
    parser.addPositionalArgument("INPUT", "The captured article, or - for standard input.");

    // With parse() instead of process(), errors stay here and exit with code 2; --help must then
    // be handled by hand below.
    if (!parser.parse(QCoreApplication::arguments()))
        return fail(parser.errorText(), 2);
    if (parser.isSet("help")) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    const QStringList inputs = parser.positionalArguments();
    if (inputs.size() != 1)
        return fail("expected exactly one INPUT (see --help)", 2);
    // The two options pick the page form in different ways, so giving both is refused.
    if (parser.isSet(htmlOpt) && parser.isSet(autoOpt))
        return fail("--html-article and --auto exclude each other", 2);

    const QString appDir = QFileInfo(parser.isSet(appPathOpt) ? parser.value(appPathOpt)
                                                              : defaultAppPath())
                               .absoluteFilePath();
    // A trailing slash is ensured so that file names can be appended directly.
    const QString dataDir = appDir.endsWith('/') ? appDir : appDir + '/';
    const QString rulesFile =
        parser.isSet(rulesOpt) ? parser.value(rulesOpt) : dataDir + "ReplaceRule.xml";
    const QString keywordsFile =
        parser.isSet(keywordsOpt) ? parser.value(keywordsOpt) : dataDir + "HTMLAction.txt";
    // Only files named on the command line must exist; the default rules and keyword paths are
    // passed on whether or not they exist.
    if (parser.isSet(rulesOpt) && !QFileInfo::exists(rulesFile))
        return fail("cannot read " + rulesFile, 1);
    if (parser.isSet(keywordsOpt) && !QFileInfo::exists(keywordsFile))
        return fail("cannot read " + keywordsFile, 1);

    QFile in;
    // "-" reads standard input; otherwise the comma expression sets the file name before opening.
    const bool opened = inputs[0] == "-" ? in.open(stdin, QIODevice::ReadOnly)
                                         : (in.setFileName(inputs[0]), in.open(QIODevice::ReadOnly));
    if (!opened)
        return fail("cannot read " + inputs[0], 1);
    QByteArray text = in.readAll();

    bool htmlArticle = parser.isSet(htmlOpt);
    // --auto replaces the flag with the keyword test over the raw captured bytes.
    if (parser.isSet(autoOpt))
        htmlArticle = IsHTMLArticle(text, LoadKeywordList(keywordsFile));
    // The text is moved because nothing reads it after this.
    const TArticlePage page = BuildArticlePage(std::move(text), ArticleAppPath(dataDir),
                                               LoadReplaceRules(rulesFile), htmlArticle);
    // A page cut short by the rules is still written; the reason goes to
    // standard error.
    if (!page.Status.isEmpty())
        std::fprintf(stderr, "trevant-article: %s\n", qPrintable(page.Status));

    QFile out;
    // A failed open, a short write or a failed flush of standard output exits with code 1.
    if (!out.open(stdout, QIODevice::WriteOnly) || out.write(page.Html) != page.Html.size() ||
        !out.flush())
        return fail("cannot write the page", 1);
    return 0;
}
