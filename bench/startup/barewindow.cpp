// A bare Qt window for the start-up benchmark to compare with: an empty
// main window of Trevant's size, linked with Qt Widgets only, reporting its
// first painted frame and its memory as bench_startup's children do.

#include "frameprobe.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

using namespace trevant::bench;

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    FirstFrame frame;
    QMainWindow w;
    w.setCentralWidget(new QLabel(QStringLiteral("Trevant")));
    w.resize(745, 562);
    w.installEventFilter(&frame);
    w.show();
    QTimer::singleShot(IdleMs, &reportMemoryAndQuit);
    return app.exec();
}
