#include "cli/ScanInterrupt.h"

#include "cli/ScanCommand.h"
#include "support/FileBytes.h"
#include "support/MarkingLibraryFixture.h"
#include "support/StreamCapture.h"

#include <QCoreApplication>
#include <QFile>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// The one signal this test process may take: the first is only noted, and
// sorrelby-scan's pumps find the note; the same signal again would end the process.
TEST(ScanInterrupt, TheFirstSignalIsNotedAndTheScanStopsWithoutResults) {
    int argc = 1;
    char name[] = "ScanInterruptTest";
    char* argv[] = {name, nullptr};
    const QCoreApplication app(argc, argv);
    TFixtureDir dir;
    const TMarkingLibrary library = WriteMarkingLibrary(dir);
    const QByteArray before = ReadAll(library.Path);

    CatchScanInterrupts();
    ASSERT_EQ(CaughtInterrupt(), 0);
    ASSERT_EQ(std::raise(SIGTERM), 0);
    EXPECT_EQ(CaughtInterrupt(), SIGTERM);
    struct sigaction now {};
    ASSERT_EQ(sigaction(SIGTERM, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_DFL);

    TCapture out;
    TCapture err;
    EXPECT_EQ(ScanMain({QStringLiteral("--mark=bitrate:lower"), QStringLiteral("--delete"),
                        QStringLiteral("--yes"), library.Path},
                       out.Stream(), err.Stream()),
              128 + SIGTERM);
    EXPECT_TRUE(out.Text().isEmpty());
    EXPECT_EQ(ReadAll(library.Path), before);
}

} // namespace
