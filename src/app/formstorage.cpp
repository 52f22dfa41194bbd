#include "app/formstorage.h"

namespace trevant {

namespace {

namespace key {
const QString Geometry = QStringLiteral("Window/Geometry");
const QString Maximized = QStringLiteral("Window/Maximized");
} // namespace key

} // namespace

std::unique_ptr<QSettings> TFormStorage::OpenSettings()
{
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                       QStringLiteral("Trevant"), QStringLiteral("Trevant"));
}

void TFormStorage::Load()
{
    auto s = OpenSettings();
    Geometry = s->value(key::Geometry, Geometry).toByteArray();
    Maximized = s->value(key::Maximized, Maximized).toBool();
}

void TFormStorage::Save() const
{
    auto s = OpenSettings();
    s->setValue(key::Geometry, Geometry);
    s->setValue(key::Maximized, Maximized);
    s->sync();
}

} // namespace trevant
