#include "app/appsetup.h"

#include <QApplication>
#include <QPalette>
#include <QProxyStyle>
#include <QToolTip>

namespace trevant {

namespace {

// Hints show at once.
class HintStyle : public QProxyStyle
{
public:
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *ret) const override
    {
        if (hint == QStyle::SH_ToolTip_WakeUpDelay)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, ret);
    }
};

} // namespace

void SetUpApplication(QApplication &app)
{
    QApplication::setApplicationName(QStringLiteral("Trevant"));
    QApplication::setOrganizationName(QStringLiteral("Trevant"));
    // The desktop entry the windows belong to (its icon, its name in the
    // task bar, the handler of telnet:// and ssh:// links).
    QGuiApplication::setDesktopFileName(QStringLiteral("trevant"));
    // No display name: the platform would add it to every window title,
    // and the captions already read "Trevant" or "Trevant - HOST".
    app.setStyle(new HintStyle);
    QPalette tips = QToolTip::palette();
    tips.setColor(QPalette::ToolTipBase, QColor(0xA6, 0xD2, 0xFF));
    tips.setColor(QPalette::ToolTipText, Qt::black);
    QToolTip::setPalette(tips);
}

} // namespace trevant
