// Trevant: a desktop client for Chinese-language (GBK) telnet BBS.

#include "app/appsetup.h"
#include "app/cmdline.h"
#include "app/trevant.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <exception>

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

    // The browser page's web engine, loaded on first use, shares this.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    trevant::SetUpApplication(app);

    try {
        trevant::TTrevant window(QApplication::arguments());
        window.show();
        return app.exec();
    } catch (const std::exception &e) {
        QMessageBox::critical(nullptr, QStringLiteral("Trevant"), QString::fromLocal8Bit(e.what()));
    }
    return 0;
}
