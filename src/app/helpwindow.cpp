/*
 * Builds the help dialog: a single read-only memo filling it edge to edge, holding HelpText for
 * appPath.
 */
#include "app/helpwindow.h"

#include "app/helptext.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QScreen>
#include <QVBoxLayout>

namespace trevant {

THelpWindow::THelpWindow(const QString &appPath, QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("帮助信息"));
    Memo = new QPlainTextEdit(this);
    Memo->setReadOnly(true);
    // The guide is laid out in columns of a fixed-width font.
    Memo->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    Memo->setAccessibleName(QStringLiteral("帮助信息"));
    Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo->setPlainText(HelpText(appPath));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Memo);
    // Without a primary screen, the dialog keeps Qt's default size and place. On a 1920x1080
    // screen it becomes 640x720 (height divided by 3 first, then doubled), with its top-left at
    // (639, 179), since QRect::center rounds down.
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect s = screen->geometry();
        const QSize size(s.width() / 3, s.height() / 3 * 2);
        resize(size);
        move(s.center() - QPoint(size.width() / 2, size.height() / 2));
    }
}

} // namespace trevant
