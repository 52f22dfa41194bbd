#include "app/formstorage.h"

namespace trevant {

namespace {

namespace key {
const QString Geometry = QStringLiteral("Window/Geometry");
const QString Maximized = QStringLiteral("Window/Maximized");
const QString ColorValue = QStringLiteral("Terminal/BackColor");
const QString PureText = QStringLiteral("Capture/PureText");
const QString AutoHTML = QStringLiteral("Capture/AutoHTML");
const QString AntiFreez = QStringLiteral("Session/AntiIdle");
const QString Msg = QStringLiteral("Session/PopUpOnMessage");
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
    const QColor c(s->value(key::ColorValue, ColorValue.name()).toString());
    if (c.isValid())
        ColorValue = c;
    PureText = s->value(key::PureText, PureText).toBool();
    AutoHTML = s->value(key::AutoHTML, AutoHTML).toBool();
    AntiFreez = s->value(key::AntiFreez, AntiFreez).toBool();
    Msg = s->value(key::Msg, Msg).toBool();
}

void TFormStorage::Save() const
{
    auto s = OpenSettings();
    s->setValue(key::Geometry, Geometry);
    s->setValue(key::Maximized, Maximized);
    s->setValue(key::ColorValue, ColorValue.name());
    s->setValue(key::PureText, PureText);
    s->setValue(key::AutoHTML, AutoHTML);
    s->setValue(key::AntiFreez, AntiFreez);
    s->setValue(key::Msg, Msg);
    s->sync();
}

} // namespace trevant
