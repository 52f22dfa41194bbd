#pragma once
// A really full disk for a test: the test runs again in a process of its
// own, in a mount namespace of its own (no root needed, through a user
// namespace), with a small tmpfs mounted over a folder. Inside, the disk
// fills up as a real one does and writes fail with "No space left on
// device". Use:
//
//   TEST(Foo, FullDisk)
//   {
//       const QString disk = SmallDisk::Folder();   // empty: the run outside
//       if (disk.isEmpty())
//           return SmallDisk::RunInside(64);          // this test, inside
//       ... write into disk until it is full ...
//   }
//
// Where namespaces are not allowed, the test is skipped.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace trevant::test::SmallDisk {

inline const char *const Variable = "TREVANT_SMALL_DISK";

// The small disk's folder inside the second run; empty in the first.
inline QString Folder()
{
    return qEnvironmentVariable(Variable);
}

// Runs the current test again on a disk of the given size in KiB and
// reports its outcome as this test's.
inline void RunInside(int kib)
{
    if (QStandardPaths::findExecutable("unshare").isEmpty())
        GTEST_SKIP() << "no unshare";
    QTemporaryDir mountPoint;
    ASSERT_TRUE(mountPoint.isValid());
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString filter = QString::fromLatin1(info->test_suite_name()) + "." + info->name();
    QProcess inside;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(Variable, mountPoint.path());
    inside.setProcessEnvironment(env);
    inside.setProcessChannelMode(QProcess::MergedChannels);
    // "sh -c SCRIPT NAME ARGS": the mount is private to the new namespace.
    inside.start("unshare",
                 {"-rm", "sh", "-c",
                  "mount -t tmpfs -o size=" + QString::number(kib) +
                      "k tmpfs \"$1\" || exit 77; exec \"$2\" --gtest_filter=\"$3\"",
                  "sh", mountPoint.path(), QCoreApplication::applicationFilePath(), filter});
    ASSERT_TRUE(inside.waitForFinished(120000));
    const QByteArray output = inside.readAll();
    if (inside.exitCode() == 77 || output.contains("unshare failed"))
        GTEST_SKIP() << "no mount namespace here: " << output.toStdString();
    EXPECT_EQ(inside.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

} // namespace trevant::test::SmallDisk
