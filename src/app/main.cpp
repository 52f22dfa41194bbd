// Trevant: a desktop client for Chinese-language (GBK) telnet BBS.

#include "app/cmdline.h"
#include "app/trevant.h"

#include <QApplication>
#include <QMessageBox>
#include <QProxyStyle>
#include <QToolTip>

#include <cstdio>
#include <exception>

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

int main(int argc, char *argv[])
{
    // --help and --version answer on the terminal and need no display, so
    // they are handled before the application object exists.
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    const QString early = trevant::EarlyExitText(args);
    if (!early.isEmpty()) {
        std::fputs(early.toLocal8Bit().constData(), stdout);
        return 0;
    }

    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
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

    try {
        trevant::TTrevant window(QApplication::arguments());
        window.show();
        return app.exec();
    } catch (const std::exception &e) {
        QMessageBox::critical(nullptr, QStringLiteral("Trevant"), QString::fromLocal8Bit(e.what()));
    }
    return 0;
}
