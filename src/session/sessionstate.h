#pragma once
// The state one BBS session shares between the subsystems: the chosen site,
// where the user is on the BBS, the capture text and the flags of the
// whole-article download. A plain object owned by the main window and
// handed by reference to each subsystem that needs it, so no subsystem
// needs the window itself.

#include "article/ansihtml.h"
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

    // --- article capture and the whole-article download
    QByteArray CaptureText;                   // raw text collected while Downloading
    bool PageShown = false;                   // the article page of this screen has been built
    bool Downloading = false;
    bool HTMLArticle = false;                 // the current article holds a browser keyword
    bool ScreenReady = false;                 // a reader screen (6, 7, 13) arrived since last cleared

    // --- the settings lists (templates and browser keywords), GBK lines
    QList<QByteArray> HTMLBtnList, LBBtnList, HTMLTagList;
    TReplaceRules ReplaceRules;
};

} // namespace trevant
