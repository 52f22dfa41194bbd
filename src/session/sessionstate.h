#pragma once
// The state one BBS session shares between the subsystems: the chosen site,
// where the user is on the BBS, the capture text and the flags of the
// whole-article download. A plain object owned by the main window and
// handed by reference to each subsystem that needs it, so no subsystem
// needs the window itself.

#include "text/ansihtml.h"
#include "session/bbsstate.h"

#include <QByteArray>
#include <QList>
#include <QPoint>
#include <QString>

#include <cstdint>

namespace trevant {

struct TSessionState {
    // --- the site of the session
    QString SiteAddr;                         // host name or address; "" before a site is chosen
    QString SitePort = QStringLiteral("23");  // port as text
    QString SiteWWW;                          // the site's web page
    QString SiteImgUpload;                    // the site's image-upload page
    bool SiteUseSSH = false;                  // SiteAddr may then be "user@host"
    QString SiteProxy;                        // "socks5://host:port", "http://host:port" or ""
    bool AutoConnect = false;                 // a host was given on the command line
    // The automatic login: the account name ("" for none) and the site's
    // own login prompts (GBK; "" for the keyword file's). The password is
    // never kept here: it comes from the keyring when it is typed.
    QString SiteLogin;
    QByteArray SiteAccountPrompt, SitePasswordPrompt;

    // The data folder, with a trailing "/".
    QString AppPath;

    // --- the terminal, as seen by the mouse commands (pixels)
    QPoint DownPos, UpPos;                    // where the left button last went down and up
    int HoverRow = -1;                        // row shown hover-underlined; -1 none

    // --- where the user is on the BBS and what has been seen
    int8_t BBSState = stNone;
    uint8_t NoticeKind = 0;                   // 0 nothing, 1 a message, 2 mail; never reset
    bool PostWriterOpened = false;            // opened for this BBS editor session (btEditor's Tag)
    bool PopUpOnNotice = true;                // bring the window back on a message or mail (btMsg)
    bool CaptureStripped = false;             // capture without escape sequences (isPureText)

    // Notices not yet seen by the user (bits: 1 a message, 2 mail); cleared
    // once the user has typed on the terminal with the window in sight.
    uint8_t UnseenNotices = 0;

    // --- article capture and the whole-article download
    // CaptureText holds at most CaptureLimit bytes, as much as the
    // pure-text page: the rest of a longer article (or of a flood) is not
    // kept, and CaptureCut says so.
    static constexpr qsizetype MaxCaptureBytes = qsizetype(8) << 20;
    qsizetype CaptureLimit = MaxCaptureBytes;
    QByteArray CaptureText;                   // raw text collected while Downloading
    bool CaptureCut = false;                  // CaptureText reached MaxCaptureBytes
    uint32_t DownloadSerial = 0;              // counts the downloads started
    int CapturedPages = 0;                    // pages joined into CaptureText so far
    bool PageShown = false;                   // the article page of this screen has been built
    bool Downloading = false;
    bool HTMLArticle = false;                 // the article last shown holds a browser keyword
    // A reader's screen has arrived since last cleared: a page whose status
    // line came in (states 6 and 7), or a screen recognised as nothing else
    // (13) with some text of its own.
    bool ScreenReady = false;
    bool AtArticleStart = false;              // the top row shows an article's header
    QByteArray TopRow;                        // the top row's text after the last block
    bool TerminalColours = false;             // article pages in the terminal's colours

    // --- the settings lists (templates and browser keywords), GBK lines
    QList<QByteArray> HTMLBtnList, LBBtnList, HTMLTagList;
    TReplaceRules ReplaceRules;
};

} // namespace trevant
