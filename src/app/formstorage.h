#pragma once
// The window settings that survive a restart, kept in an INI file through
// QSettings. Every stored value is a typed member; its key is declared once.

#include "zmodem/tpzfiles.h"

#include <QByteArray>
#include <QColor>
#include <QSettings>
#include <QString>

#include <memory>

namespace trevant {

struct TFormStorage {
    // Window position, size and state (maximised or not).
    QByteArray Geometry;
    bool Maximized = false;
    // The terminal's background colour (the colour box).
    QColor ColorValue = Qt::black;
    // Capture without escape sequences.
    bool PureText = false;
    // The pure-text page's font (fixed-pitch).
    QString TextFontName = QStringLiteral("WenQuanYi Zen Hei Mono");
    int TextFontSize = 10;
    // Decide the article format by itself (shown checked).
    bool AutoHTML = true;
    // Article pages in the terminal's colours ("按终端颜色显示文章").
    bool TerminalColours = false;
    // Anti-idle and bring-back-on-message toggles.
    bool AntiIdle = true;
    bool PopUpOnNotice = true;
    // Automatic reconnect tries after a session drops, and how many.
    bool AutoReconnect = false;
    int ReconnectTries = 10;
    // Where files received by ZModem go.
    QString DownloadFolder = DefaultDownloadFolder();

    // Loads what was stored; members without a stored value keep theirs.
    // A settings file that cannot be used leaves every member as it was;
    // the result then says why (empty when all is well).
    QString Load();
    // The settings file's name.
    static QString FileName();
    // Writes every member, the file readable by its owner alone. Returns
    // why the file could not be written, or an empty string.
    QString Save() const;

    // The INI file used; tests point it elsewhere with QSettings::setPath.
    static std::unique_ptr<QSettings> OpenSettings();
};

} // namespace trevant
