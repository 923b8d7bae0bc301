/*
 * Pins down what StripVersionNotes takes off names and StripFeaturedArtists off artists. Two
 * tables of titles with their exact expected results go through one helper, which takes the
 * function under test as a pointer. A third test feeds both functions random mixtures of brackets,
 * dashes and note words, where no exact result is known, and checks only what must hold for any
 * text. The tables thus fix the wording rules, and the random run guards the odd shapes nobody
 * listed.
 */
#include "search/VersionNotes.h"

#include "support/QtPrinting.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// Both texts are zero-terminated UTF-16 and are read up to that zero, so a row cannot hold a zero
// character inside its text.
struct TStripCase {
    const char16_t* Title;
    const char16_t* Compared;
};

// N is deduced from the table, so rows can be added without keeping a count. The check does not
// stop at a failure: every wrong row is reported in one run. The row's title is printed because
// all rows fail at the same source line.
template <std::size_t N>
void ExpectStripped(QString (*strip)(const QString&), const TStripCase (&cases)[N]) {
    for (const TStripCase& c : cases) {
        const QString text = QString::fromUtf16(c.Title);
        EXPECT_EQ(strip(text), QString::fromUtf16(c.Compared)) << text.toStdString();
    }
}

} // namespace

// Each row stands alone, so their order is free. Together they show that one foreign word keeps a
// whole note: "(Remastered Live Version)" stays because of "Live", while "(2002 Remastered
// Version)" goes. Several notes can go from one title, as in "Song (feat. X) - 2012 Remaster", but
// "Song - Live - 2009 Remaster" loses just its last part. A title that is nothing but a note, such
// as "(Remastered)", stays as it is.
TEST(VersionNotes, NamesLoseOnlyTheirReReleaseNotes) {
    // Titles as stores and rippers write them; the second column is what is compared.
    const TStripCase cases[] = {
        // Remasters, with and without a year, in brackets and after " - ".
        {u"Hey Jude (Remastered 2009)", u"Hey Jude"},
        {u"Hey Jude - 2015 Remaster", u"Hey Jude"},
        {u"Hey Jude - Remastered", u"Hey Jude"},
        {u"Let It Be (2009 Digital Remaster)", u"Let It Be"},
        {u"Something [Digitally Remastered]", u"Something"},
        {u"Come Together - Remastered 2009", u"Come Together"},
        {u"Paint It Black (2002 Remastered Version)", u"Paint It Black"},
        {u"Roxanne - Remastered Version", u"Roxanne"},
        {u"Layla (Remaster)", u"Layla"},
        {u"Heroes - 2017 Remaster", u"Heroes"},
        // Re-issues, bonus tracks, editions.
        {u"Song [Bonus Track]", u"Song"},
        {u"Walk on the Wild Side (Reissue)", u"Walk on the Wild Side"},
        {u"Thriller (25th Anniversary Edition)", u"Thriller"},
        {u"Purple Rain (Deluxe Edition)", u"Purple Rain"},
        {u"Nevermind (20th Anniversary Deluxe Edition)", u"Nevermind"},
        {u"Rumours (Expanded Edition 2004)", u"Rumours"},
        {u"Abbey Road [2019 Anniversary Edition]", u"Abbey Road"},
        // Versions and mixes of the same recording.
        {u"Lose Yourself (Explicit)", u"Lose Yourself"},
        {u"Lose Yourself [Clean]", u"Lose Yourself"},
        {u"Yesterday - Single Version", u"Yesterday"},
        {u"Revolution (Album Version)", u"Revolution"},
        {u"Money (LP Version)", u"Money"},
        {u"Help! (Mono)", u"Help!"},
        {u"Help! - Stereo Version", u"Help!"},
        {u"Wonderwall (1995)", u"Wonderwall"},
        {u"Wish You Were Here (Remastered 2011) [Mono]", u"Wish You Were Here"},
        {u"Time - 2011 Remastered / Mono", u"Time"},
        {u"Blackbird (Remastered 2009) - Bonus Track", u"Blackbird"},
        // Featured artists, in brackets or not, and what follows them.
        {u"Song (feat. X)", u"Song"},
        {u"Empire State of Mind [feat. Alicia Keys]", u"Empire State of Mind"},
        {u"Stay ft. Justin Bieber", u"Stay"},
        {u"Airplanes Featuring Hayley Williams", u"Airplanes"},
        {u"Song feat. X (Live)", u"Song (Live)"},
        {u"Song (feat. X) - 2012 Remaster", u"Song"},
        {u"Song - feat. X & Y", u"Song"},
        {u"Song (Feat. X) (Radio Edit)", u"Song (Radio Edit)"},
        // Other recordings keep their notes: they must stay apart.
        {u"Hey Jude (Live)", u"Hey Jude (Live)"},
        {u"Layla (Acoustic)", u"Layla (Acoustic)"},
        {u"Creep (Demo)", u"Creep (Demo)"},
        {u"One (Instrumental)", u"One (Instrumental)"},
        {u"Roxanne (Radio Edit)", u"Roxanne (Radio Edit)"},
        {u"Blue Monday (Moby Remix)", u"Blue Monday (Moby Remix)"},
        {u"Blue Monday (Extended Mix)", u"Blue Monday (Extended Mix)"},
        {u"Song - Live", u"Song - Live"},
        {u"Song (Live at Wembley 1986)", u"Song (Live at Wembley 1986)"},
        {u"Song (2009 Remix)", u"Song (2009 Remix)"},
        {u"Song (Remastered Live Version)", u"Song (Remastered Live Version)"},
        {u"Song - Live - 2009 Remaster", u"Song - Live"},
        // False friends: the words themselves, not as notes.
        {u"Clean", u"Clean"},
        {u"Mono", u"Mono"},
        {u"Remastered", u"Remastered"},
        {u"(Remastered)", u"(Remastered)"},
        {u"1999", u"1999"},
        {u"Defeat. Again", u"Defeat. Again"},
        {u"Left. Right", u"Left. Right"},
        {u"Feat of Clay", u"Feat of Clay"},
        {u"Featuring", u"Featuring"},
        {u"Single", u"Single"},
        {u"Song (Single)", u"Song (Single)"},
        {u"Song (Version)", u"Song (Version)"},
        {u"Song (12345)", u"Song (12345)"},
        {u"Twenty-One - Pilots", u"Twenty-One - Pilots"},
        {u"Song (Remastered", u"Song (Remastered"},
        {u"Song (It's Remastered)", u"Song (It's Remastered)"},
        // Spaces: one space stays between what is left, the rest as written.
        {u"[Bonus Track] Song", u"Song"},
        {u"A (Remastered) B", u"A B"},
        {u"A  B (Remastered)", u"A  B"},
        {u"", u""},
    };
    ExpectStripped(StripVersionNotes, cases);
}

// "feat. B" stays whole because no artist stands before the note; taking it off would leave an
// empty artist.
TEST(VersionNotes, ArtistsLoseOnlyTheirFeaturedArtists) {
    const TStripCase cases[] = {
        {u"A feat. B", u"A"},
        {u"A ft. B & C", u"A"},
        {u"A Featuring B", u"A"},
        {u"A (feat. B)", u"A"},
        {u"A [ft. B]", u"A"},
        // Only featured artists go: the other notes of names are no business of artists.
        {u"A (Remastered)", u"A (Remastered)"},
        {u"A & B", u"A & B"},
        {u"Feat", u"Feat"},
        {u"feat. B", u"feat. B"},
        {u"Daft Punk", u"Daft Punk"},
    };
    ExpectStripped(StripFeaturedArtists, cases);
}

// The tables cannot list every broken shape, so this test asks for two properties: a text with
// something in it never becomes blank, and the result is never longer than the text.
TEST(VersionNotes, OddTextsNeitherBreakNorEmpty) {
    // Brackets and dashes in every order, unclosed and nested, at the ends.
    const QStringList pieces = {"(",    ")",     "[",         "]",          " - ",
                                " ",    "feat.", "ft. ",      "Remastered", "2009",
                                "Live", "a",     "featuring", "\U0001F3B5", "-"};
    // The fixed seed repeats the same texts on every run with one standard library, so a failure
    // can be reproduced. The distributions may draw differently in another library.
    std::mt19937 random(3);
    for (int i = 0; i < 20000; ++i) {
        QString text;
        // Both bounds are included: 0 gives the empty text, 8 the longest mixture.
        const int count = std::uniform_int_distribution<int>(0, 8)(random);
        // The upper bound is included here too, hence size() - 1: the 15 pieces have indexes 0 to
        // 14. A piece may come up more than once.
        for (int p = 0; p < count; ++p)
            text += pieces[std::uniform_int_distribution<qsizetype>(0, pieces.size() - 1)(random)];
        for (const QString& stripped : {StripVersionNotes(text), StripFeaturedArtists(text)}) {
            // Comparing the two answers checks both directions: "(Remastered)" must keep
            // something, and a text of spaces alone must stay blank. Trimming makes leftover
            // spaces count as nothing.
            EXPECT_EQ(stripped.trimmed().isEmpty(), text.trimmed().isEmpty()) << text.toStdString();
            EXPECT_LE(stripped.size(), text.size()) << text.toStdString();
        }
    }
}
