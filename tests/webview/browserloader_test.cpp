// The program's own road to the browser page: this test, like the program,
// is not linked with the page's library; the library is loaded when the
// page is first asked for, and the page it makes works on the real engine.

#include "session/sessionstate.h"
#include "webview/browserloader.h"
#include "webview/browserpage.h"
#include "windowstub.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

#include <dlfcn.h>

#include <memory>

using namespace trevant;
using namespace trevant::test;

TEST(BrowserLoaderTest, LoadsThePageWhenFirstAskedFor)
{
    const char maker[] = "trevant_create_browser_page";
    ASSERT_EQ(dlsym(RTLD_DEFAULT, maker), nullptr) << "the test must not be linked with the library";
    QTemporaryDir data;
    TSessionState state;
    state.AppPath = data.path() + "/";
    WindowStub window;
    QString why;
    std::unique_ptr<TBrowserPage> page(LoadBrowserPage(state, window, &why));
    ASSERT_TRUE(page) << why.toStdString();
    // Loaded now, for the rest of the run.
    void *loaded = dlopen("libtrevant_webview.so", RTLD_LAZY | RTLD_NOLOAD);
    EXPECT_NE(loaded, nullptr);
    if (loaded)
        dlclose(loaded);

    page->resize(480, 320);
    page->show();
    page->LoadPageIntoBrowser("<html><body><pre>\xC4\xE3\xBA\xC3</pre></body></html>");
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.status[1] == "Document Complete"; }, 30000))
        << window.status[1].toStdString();
    // A second page comes from the library already loaded.
    std::unique_ptr<TBrowserPage> second(LoadBrowserPage(state, window, &why));
    EXPECT_TRUE(second);
}

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
