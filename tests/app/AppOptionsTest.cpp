/*
 * Checks how the options are read from an ini file and written back. Each test works in temporary
 * folders, puts raw text there or lets SaveOptions write it, and then compares loaded fields or
 * the text on disk. Because whole files are compared, a change of key name, order or number format
 * shows up here.
 */
#include "app/AppOptions.h"

#include "support/LibraryFixture.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// A file that cannot be opened gives "<missing>", so it is not taken for an empty one.
QByteArray FileText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

// Only a value that reads as the number 0 turns the guide off, be it written 0, 0x0 or $0. A
// missing file, section or key, an empty value and text such as "yes" leave it on, as do 2 and -1.
TEST(AppOptions, ReadingRules) {
    const struct {
        const char* File; // null: no file at all
        bool ShowGuide;
    } cases[] = {
        {nullptr, true},
        {"", true},
        {"[Other]\nisShowGuide=0\n", true},
        {"[Preferences]\n", true},
        {"[Preferences]\nisShowGuide=0\n", false},
        {"[Preferences]\nisShowGuide=1\n", true},
        {"[Preferences]\nisShowGuide=yes\n", true},
        {"[Preferences]\nisShowGuide=\n", true},
        {"[Preferences]\nisShowGuide=0x0\n", false},
        {"[Preferences]\nisShowGuide=$0\n", false},
        {"[Preferences]\nisShowGuide=2\n", true},
        {"[Preferences]\nisShowGuide=-1\n", true},
    };
    for (const auto& c : cases) {
        // A new folder for each case, so none reads an ini file left by another.
        TFixtureDir dir;
        const QString path = dir.Path(QStringLiteral("sorrelby100.ini"));
        if (c.File != nullptr)
            dir.WriteFile(QStringLiteral("sorrelby100.ini"), c.File);
        TApplicationOption options;
        options.ShowGuide = !c.ShowGuide; // loading must set it either way
        options.LoadOptions(path);
        EXPECT_EQ(options.ShowGuide, c.ShowGuide) << (c.File ? c.File : "(no file)");
    }
}

TEST(AppOptions, WritesOneOrZeroAndCreatesTheFile) {
    TFixtureDir dir;
    const QString path = dir.Path(QStringLiteral("sorrelby100.ini"));
    TApplicationOption options;
    options.SaveOptions(path);
    EXPECT_EQ(FileText(path), QByteArray("[Preferences]\nisShowGuide=1\nisCarryOver=1\n"));

    // The 2 loads as true and is saved as 1, so the original number is not kept.
    dir.WriteFile(QStringLiteral("sorrelby100.ini"), "[Preferences]\nisShowGuide=2\n");
    options.LoadOptions(path);
    options.SaveOptions(path);
    EXPECT_EQ(FileText(path), QByteArray("[Preferences]\nisShowGuide=1\nisCarryOver=1\n"));

    options.ShowGuide = false;
    options.CarryOver = false;
    options.SaveOptions(path);
    EXPECT_EQ(FileText(path), QByteArray("[Preferences]\nisShowGuide=0\nisCarryOver=0\n"));
    options.LoadOptions(path);
    EXPECT_FALSE(options.CarryOver);

    // A folder that does not exist is not created, and nothing is reported.
    options.SaveOptions(dir.Path(QStringLiteral("missing/sorrelby100.ini")));
    EXPECT_FALSE(QFile::exists(dir.Path(QStringLiteral("missing"))));
}

// Of the four presets counted, the second is dropped for its unknown rule and the third for its
// empty name, though its rule is valid. The rest close up, so Name4 ends at index 1.
TEST(AppOptions, KeepPresetsAreReadBackAndUnreadableOnesLeftOut) {
    TFixtureDir dir;
    const QString path = dir.Path(QStringLiteral("sorrelby100.ini"));
    dir.WriteFile(QStringLiteral("sorrelby100.ini"),
                  "[Preferences]\nisShowGuide=1\n[Keep Presets]\nCount=4\n"
                  "Name1=Mine\nRules1=lossless,folder:/m/a,b/\n"
                  "Name2=Broken\nRules2=loudest\n"
                  "Name3=\nRules3=lossless\n"
                  "Name4=Plays\nRules4=play-count:most\n");
    TApplicationOption options;
    options.LoadOptions(path);
    ASSERT_EQ(options.KeepPresets.size(), 2u);
    EXPECT_EQ(options.KeepPresets[0].Name, QStringLiteral("Mine"));
    // Commas separate rules, yet the one inside the folder /m/a,b/ has to survive both reading and
    // writing.
    EXPECT_EQ(KeepRulesText(options.KeepPresets[0].Rules),
              QStringLiteral("lossless,folder:/m/a,b/"));
    EXPECT_EQ(options.KeepPresets[1].Name, QStringLiteral("Plays"));

    // Saved as read: the two left, the count saying so.
    options.SaveOptions(path);
    TApplicationOption again;
    again.LoadOptions(path);
    EXPECT_EQ(again.KeepPresets, options.KeepPresets);
    EXPECT_TRUE(FileText(path).contains("Count=2\n"));
}
