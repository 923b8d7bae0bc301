/*
 * Pins down, through tables of inputs and results, how paths are split into folder and extension
 * and when one folder counts as lying below another. Both tables treat only the forward slash as a
 * separator, so a backslash is an ordinary character of a name.
 */
#include "util/PathText.h"

#include "support/QtPrinting.h"

#include <gtest/gtest.h>

TEST(PathText, FolderAndExtensionParts) {
    struct TCase {
        QString Path;
        QString Folder;
        QString Extension;
    };
    // The folder part keeps its final slash and the extension keeps its dot, so a name ending in a
    // dot yields ".". Of several dots the last one counts, giving ".GZ" for "x.tar.GZ". In the
    // backslash row the extension therefore runs on to "\file".
    const TCase cases[] = {
        {QStringLiteral("/Music/Rock/song.mp3"), QStringLiteral("/Music/Rock/"),
         QStringLiteral(".mp3")},
        {QStringLiteral("/a.b/file"), QStringLiteral("/a.b/"),
         QString()}, // dot before the last "/"
        {QStringLiteral("/a/file."), QStringLiteral("/a/"), QStringLiteral(".")},
        {QStringLiteral("/a/x.tar.GZ"), QStringLiteral("/a/"), QStringLiteral(".GZ")},
        {QStringLiteral("song.m4a"), QString(), QStringLiteral(".m4a")},
        {QStringLiteral("/Music\\a.b\\file"), QStringLiteral("/"), QStringLiteral(".b\\file")},
        {QString(), QString(), QString()},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Path.toStdString());
        EXPECT_EQ(FolderPart(c.Path), c.Folder);
        EXPECT_EQ(ExtensionPart(c.Path), c.Extension);
    }
}

TEST(PathText, IsBelowFolderCountsLevelsAndComparesCase) {
    struct TCase {
        const char* Folder;
        const char* Base;
        int Result;
    };
    // The result is 1 for one level below as well as for two, and -1 otherwise. The slash added to
    // both sides is what keeps "/Musical/" from matching "/Music/" as a mere prefix. An empty
    // folder or base gives -1.
    const TCase cases[] = {
        {"/Music/Rock/", "/Music/", 1},
        {"/Music/Rock/Live/", "/Music/", 1},
        {"/Music/Rock", "/Music", 1}, // the missing "/" is appended to both
        {"/Music/", "/Music/", -1},   // the same folder is not below itself
        {"/Music", "/Music/", -1},
        {"/Musical/", "/Music/", -1},
        {"/music/rock/", "/Music/", -1},
        {"/Music/", "/Music/Rock/", -1},
        {"/a/", "/", 1},
        {"//", "/", -1},         // a "/" among the first two characters is no level
        {"/a\\b\\", "/a\\", -1}, // "\" is part of a name
        {"", "/Music/", -1},
        {"/Music/Rock/", "", -1},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(IsBelowFolder(QString::fromUtf8(c.Folder), QString::fromUtf8(c.Base)), c.Result)
            << c.Folder << " below " << c.Base;
}
