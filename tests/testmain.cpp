// The shared main of every test program: a QApplication (offscreen) for
// widget tests, a QCoreApplication for the rest.

#include <gtest/gtest.h>

#include <QTemporaryDir>

// Widget tests are built with Qt Widgets on their include path.
#if __has_include(<QApplication>)
#define TREVANT_TEST_GUI
#include <QApplication>
using TestApp = QApplication;
#else
#include <QCoreApplication>
using TestApp = QCoreApplication;
#endif

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // The user's own data and configuration folders stay out of reach: a
    // window started by a test finds its data folder (and writes its
    // address book) in a folder of the run's own.
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.filePath("data").toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toLocal8Bit());
    qputenv("XDG_CACHE_HOME", home.filePath("cache").toLocal8Bit());
#ifdef TREVANT_TEST_GUI
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
#endif
    TestApp app(argc, argv);
    return RUN_ALL_TESTS();
}
