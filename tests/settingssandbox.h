#pragma once
// Keeps the window settings a test writes away from the user's: QSettings
// files go to a temporary folder while the sandbox lives.

#include <QSettings>
#include <QTemporaryDir>

namespace trevant::test {

struct SettingsSandbox {
    QTemporaryDir dir;
    SettingsSandbox() { QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path()); }
};

} // namespace trevant::test
