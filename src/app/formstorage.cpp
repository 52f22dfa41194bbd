/*
 * Loads and stores the members of TFormStorage in a per-user INI file through QSettings, each
 * member under a fixed "Group/Name" key. OpenSettings makes a fresh QSettings object on every
 * call, so FileName, Load and Save each work on their own object, and the reported file name is
 * the one that QSettings reads and writes. Load asks for each key with the member's current value
 * as its default, so a missing key keeps that value. Save writes every key, syncs, and narrows the
 * file's mode both before and after writing.
 */
#include "app/formstorage.h"

#include "common/atomicfile.h"

#include <algorithm>

namespace trevant {

namespace {

namespace key {
const QString Geometry = QStringLiteral("Window/Geometry");
const QString Maximized = QStringLiteral("Window/Maximized");
const QString ColorValue = QStringLiteral("Terminal/BackColor");
const QString PureText = QStringLiteral("Capture/PureText");
const QString TextFontName = QStringLiteral("PureText/FontName");
const QString TextFontSize = QStringLiteral("PureText/FontSize");
const QString AutoHTML = QStringLiteral("Capture/AutoHTML");
const QString TerminalColours = QStringLiteral("Article/TerminalColours");
const QString AntiIdle = QStringLiteral("Session/AntiIdle");
const QString PopUpOnNotice = QStringLiteral("Session/PopUpOnMessage");
const QString AutoReconnect = QStringLiteral("Session/AutoReconnect");
const QString ReconnectTries = QStringLiteral("Session/ReconnectTries");
const QString DownloadFolder = QStringLiteral("ZModem/DownloadFolder");
} // namespace key

} // namespace

// INI format in user scope, with "Trevant" as both the organisation and the application; a path
// set with QSettings::setPath for that scope redirects it.
std::unique_ptr<QSettings> TFormStorage::OpenSettings()
{
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                       QStringLiteral("Trevant"), QStringLiteral("Trevant"));
}

QString TFormStorage::FileName()
{
    return OpenSettings()->fileName();
}

QString TFormStorage::Load()
{
    auto s = OpenSettings();
    // The status is checked before any value is read, so a bad file returns before a single member
    // changes.
    switch (s->status()) {
    case QSettings::NoError:
        break;
    case QSettings::AccessError:
        return QStringLiteral("cannot be read");
    case QSettings::FormatError:
        return QStringLiteral("not a valid settings file");
    }
    Geometry = s->value(key::Geometry, Geometry).toByteArray();
    Maximized = s->value(key::Maximized, Maximized).toBool();
    // The colour is kept as its name(), for example "#000000"; text that QColor cannot parse gives
    // an invalid colour, and the current colour stays.
    const QColor c(s->value(key::ColorValue, ColorValue.name()).toString());
    if (c.isValid())
        ColorValue = c;
    PureText = s->value(key::PureText, PureText).toBool();
    TextFontName = s->value(key::TextFontName, TextFontName).toString();
    // Out-of-range sizes are pulled into 1..100; text that is not a number reads as 0 through
    // toInt() and becomes 1.
    TextFontSize = std::clamp(s->value(key::TextFontSize, TextFontSize).toInt(), 1, 100);
    AutoHTML = s->value(key::AutoHTML, AutoHTML).toBool();
    TerminalColours = s->value(key::TerminalColours, TerminalColours).toBool();
    AntiIdle = s->value(key::AntiIdle, AntiIdle).toBool();
    PopUpOnNotice = s->value(key::PopUpOnNotice, PopUpOnNotice).toBool();
    AutoReconnect = s->value(key::AutoReconnect, AutoReconnect).toBool();
    // Held to 1..1000; a stored 5000 becomes 1000, and 0 becomes 1.
    ReconnectTries = std::clamp(s->value(key::ReconnectTries, ReconnectTries).toInt(), 1, 1000);
    DownloadFolder = s->value(key::DownloadFolder, DownloadFolder).toString();
    return QString();
}

QString TFormStorage::Save() const
{
    // Made private before anything is written into it; QSettings then
    // replaces the file keeping its mode.
    const QString file = FileName();
    MakeFileOwnerOnly(file);
    auto s = OpenSettings();
    s->setValue(key::Geometry, Geometry);
    s->setValue(key::Maximized, Maximized);
    s->setValue(key::ColorValue, ColorValue.name());
    s->setValue(key::PureText, PureText);
    s->setValue(key::TextFontName, TextFontName);
    s->setValue(key::TextFontSize, TextFontSize);
    s->setValue(key::AutoHTML, AutoHTML);
    s->setValue(key::TerminalColours, TerminalColours);
    s->setValue(key::AntiIdle, AntiIdle);
    s->setValue(key::PopUpOnNotice, PopUpOnNotice);
    s->setValue(key::AutoReconnect, AutoReconnect);
    s->setValue(key::ReconnectTries, ReconnectTries);
    s->setValue(key::DownloadFolder, DownloadFolder);
    // sync() writes now, so the status read next reflects this write.
    s->sync();
    const QSettings::Status status = s->status();
    // The QSettings object is dropped before the mode is set again, so anything it does as it ends
    // comes before that call.
    s.reset();
    // A file written before it was made private gets the narrow mode now.
    MakeFileOwnerOnly(file);
    switch (status) {
    case QSettings::NoError:
        return QString();
    case QSettings::AccessError:
        return QStringLiteral("cannot be written");
    case QSettings::FormatError:
        return QStringLiteral("not a valid settings file");
    }
    // Reached only for a status outside the three cases above, which is then reported as success.
    return QString();
}

} // namespace trevant
