#pragma once
// The window settings that survive a restart, kept in an INI file through
// QSettings. Every stored value is a typed member; its key is declared once.

#include <QByteArray>
#include <QSettings>
#include <QString>

#include <memory>

namespace trevant {

struct TFormStorage {
    // Window position, size and state (maximised or not).
    QByteArray Geometry;
    bool Maximized = false;

    // Loads what was stored; members without a stored value keep theirs.
    void Load();
    void Save() const;

    // The INI file used; tests point it elsewhere with QSettings::setPath.
    static std::unique_ptr<QSettings> OpenSettings();
};

} // namespace trevant
