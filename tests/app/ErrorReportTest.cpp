/*
 * Runs ErrorBoxText over short messages to check which of them gain a closing full stop.
 */
#include "app/ErrorReport.h"

#include "support/QtPrinting.h"

#include <gtest/gtest.h>

// The last character's code decides: '/' (0x2F) lies just above '.' (0x2E) and gains a stop, '-'
// (0x2D) just below does not.
TEST(ErrorReport, AppendsAFullStopAfterCharactersThatComeAfterIt) {
    const std::pair<const char*, const char*> cases[] = {
        {"File not found", "File not found."},
        {"Disk 2", "Disk 2."},
        {"Really?", "Really?."},
        {"Done.", "Done."},
        {"Stop!", "Stop!"},
        {"(see above)", "(see above)"},
        {"a/", "a/."},
        {"a-", "a-"},
        {"", ""},
    };
    for (const auto& [message, shown] : cases)
        EXPECT_EQ(ErrorBoxText(QString::fromLatin1(message)), QString::fromLatin1(shown))
            << message;
    EXPECT_EQ(ErrorBoxText(QStringLiteral("Café")), QStringLiteral("Café."));
}
