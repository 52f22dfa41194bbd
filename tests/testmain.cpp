// The shared main of every test program: a QApplication (offscreen) for
// widget tests, a QCoreApplication for the rest.
//
// A test program holds the tests of a whole test folder. ctest runs the
// tests of each test file on their own, with --test-files=NAME[,NAME...]
// (file names such as termscreen_test.cpp), so that each file's tests stay
// one ctest test, run in a process of their own. Run without it, the
// program runs all its tests; --gtest_filter works as usual.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

// Widget tests are built with Qt Widgets on their include path.
#if __has_include(<QApplication>)
#define TREVANT_TEST_GUI
#include <QApplication>
using TestApp = QApplication;
#else
#include <QCoreApplication>
using TestApp = QCoreApplication;
#endif

namespace {

constexpr std::string_view FilesOption = "--test-files=";

// Takes --test-files=LIST out of the arguments and returns the names it
// lists; empty when it was not given.
std::vector<std::string> takeTestFiles(int &argc, char **argv)
{
    std::vector<std::string> names;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (!arg.starts_with(FilesOption)) {
            argv[kept++] = argv[i];
            continue;
        }
        std::string_view list = arg.substr(FilesOption.size());
        while (!list.empty()) {
            const size_t comma = list.find(',');
            const std::string_view name = list.substr(0, comma);
            if (!name.empty())
                names.emplace_back(name);
            list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        }
    }
    argc = kept;
    argv[argc] = nullptr;
    return names;
}

bool definedIn(std::string_view file, const std::vector<std::string> &names)
{
    for (const std::string &name : names) {
        if (file == name)
            return true;
        if (file.size() > name.size() && file.ends_with(name)
            && file[file.size() - name.size() - 1] == '/')
            return true;
    }
    return false;
}

// Narrows the run to the tests defined in the named files. False when
// those files define no test (a misspelt name must not pass as an empty
// run).
bool selectTestFiles(const std::vector<std::string> &names)
{
    std::string filter;
    const ::testing::UnitTest &unit = *::testing::UnitTest::GetInstance();
    for (int i = 0; i < unit.total_test_suite_count(); ++i) {
        const ::testing::TestSuite &suite = *unit.GetTestSuite(i);
        for (int j = 0; j < suite.total_test_count(); ++j) {
            const ::testing::TestInfo &test = *suite.GetTestInfo(j);
            if (!definedIn(test.file(), names))
                continue;
            if (!filter.empty())
                filter += ':';
            filter += suite.name();
            filter += '.';
            filter += test.name();
        }
    }
    if (filter.empty())
        return false;
    GTEST_FLAG_SET(filter, filter);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    const std::vector<std::string> files = takeTestFiles(argc, argv);
    if (!files.empty()) {
        if (GTEST_FLAG_GET(filter) != "*") {
            std::fprintf(stderr, "--test-files and --gtest_filter cannot be combined\n");
            return 2;
        }
        if (!selectTestFiles(files)) {
            std::fprintf(stderr, "no tests are defined in the files named by --test-files\n");
            return 2;
        }
    }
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
