/*
 * Runs ReadTracksThroughAutomation and FindMusicPlaylist against a fake library held in memory and
 * checks the records, the progress and the errors that come out. A test fills a TFakeITunes, takes
 * a snapshot of the criteria and hands both to a TReading, whose state and view the reader writes
 * to and the test then inspects. Failures are set by call name: on a single track they cost only
 * that track, on the library's set-up calls they end the reading with EAutomationError. The fake,
 * the criteria and the pump hook have to be set up before Read, since the whole reading happens
 * inside that one call.
 */
#include "run/AutomationReader.h"

#include "support/FakeITunes.h"
#include "support/QtPrinting.h"
#include "support/RecordingSearchView.h"

#include <gtest/gtest.h>

namespace {

// The location decides between alive and dead: the default path counts as alive although no test
// here creates such a file, while an empty QString() makes a dead track.
TFakeTrackData Track(const QString& name, const QString& location = QStringLiteral("/m/a.mp3")) {
    TFakeTrackData data;
    data.Name = name;
    data.Artist = QStringLiteral("Artist");
    data.Album = QStringLiteral("Album");
    data.Location = location;
    return data;
}

// Without changes to the source, dead tracks and tracks with empty fields are both kept, as the
// cases "DeadKept" and "EmptyFieldsKeptWhenRuleOff" show; tests of a stricter rule build their own
// source.
TSearchCriteria DefaultCriteria() {
    return TakeCriteriaSnapshot(TDefaultCriteriaSource());
}

// One reading with its results. Tests that read twice use a fresh TReading each time, because
// nothing here resets the state or the view between two calls of Read.
struct TReading {
    TSearchState State;
    TRecordingSearchView View;
    // Built from the two members above, so it has to stay declared after them: members are
    // initialised in order of declaration.
    TRunControl Run{State, View, 0};

    // The bar runs from base to base + span, so the defaults cover 0 to 50, and 25 with 25 covers
    // the second half of that range.
    void Read(const TFakeITunes& app, const TSearchCriteria& criteria, int base = 0,
              int span = 50) {
        ReadTracksThroughAutomation(app, criteria, Run, base, span);
    }
    // Keeps the order in which the reader appended the records, so comparing the list also checks
    // the order.
    QStringList Names() const {
        QStringList names;
        for (const auto& record : State.TrackList)
            names << record->Name;
        return names;
    }
};

} // namespace

TEST(AutomationReader, FillsRecordsFromTheTrackAndItsFile) {
    TFakeITunes app;
    TFakeTrackData data = Track(QStringLiteral("Song"), QStringLiteral("/music/song.mp3"));
    data.Time = QStringLiteral("3:06");
    data.BitRate = 256;
    data.Duration = 186;
    data.Size = -5; // a size past 2 GiB, as the interface's signed 32 bits give it
    data.DateAdded = 40000.5;
    data.Rating = 80;
    data.PlayedCount = 7;
    data.ArtworkCount = 2;
    // The four IDs get different values, so that two of them swapped on the way into the record
    // would show.
    data.SourceID = 3;
    data.PlaylistID = 4;
    data.TrackID = 5;
    data.TrackDatabaseID = 6;
    app.AddTrack(data);

    TReading reading;
    reading.Read(app, DefaultCriteria());

    // Asserted rather than expected, because the next line indexes the list.
    ASSERT_EQ(reading.State.TrackList.size(), 1u);
    const TNodeTagRec& record = *reading.State.TrackList[0];
    EXPECT_EQ(record.Location, QStringLiteral("/music/song.mp3"));
    EXPECT_EQ(record.Size, -5);
    EXPECT_EQ(record.DateAdded, 40000.5);
    // This path leaves the persistent ID at -1; the fake track is given none.
    EXPECT_EQ(record.PersistentID, -1);
    EXPECT_EQ(record.Artist, QStringLiteral("Artist"));
    EXPECT_EQ(record.Album, QStringLiteral("Album"));
    EXPECT_EQ(record.Time, QStringLiteral("3:06"));
    EXPECT_EQ(record.BitRate, 256);
    EXPECT_EQ(record.Duration, 186);
    EXPECT_EQ(record.SourceID, 3);
    EXPECT_EQ(record.PlaylistID, 4);
    EXPECT_EQ(record.TrackID, 5);
    EXPECT_EQ(record.TrackDatabaseID, 6);
    // Only whether there is artwork survives: the count of 2 becomes true.
    EXPECT_TRUE(record.HasArtwork);
    EXPECT_EQ(record.Rating, 80);
    EXPECT_EQ(record.PlayedCount, 7);
    // The kind and the file flag stay at their defaults on this path, even though the track was
    // admitted as a file track.
    EXPECT_FALSE(record.IsFileTrack);
    EXPECT_TRUE(record.Kind.isEmpty());
    EXPECT_FALSE(record.IsDeadTrack);
}

// Which tracks are appended, and how far the bar moves, under each admission rule
// and each kind of failure.
struct TAdmissionCase {
    // Becomes the test's name through the generator at the end of the suite, so it has to be
    // unique and made of letters and digits only.
    const char* Label;
    // A plain function pointer, which the lambdas below convert to only as long as they capture
    // nothing.
    void (*Setup)(TFakeITunes& app, TDefaultCriteriaSource& criteria);
    // The names of the admitted tracks, in library order.
    QStringList Expected;
    int ExpectedCount; ///< ProgressCount at the end
};

class AutomationReaderAdmission : public testing::TestWithParam<TAdmissionCase> {};

TEST_P(AutomationReaderAdmission, AppendsOnlyAdmittedTracks) {
    TFakeITunes app;
    TDefaultCriteriaSource source;
    GetParam().Setup(app, source);
    TReading reading;
    // The snapshot is taken after Setup has changed the source; taken earlier it would hold the
    // default rules.
    reading.Read(app, TakeCriteriaSnapshot(source));
    EXPECT_EQ(reading.Names(), GetParam().Expected);
    EXPECT_EQ(reading.State.ProgressCount, GetParam().ExpectedCount);
    // The total covers all tracks of the library, including those left out, so the count can end
    // below it.
    EXPECT_EQ(reading.State.ProgressTotal, static_cast<int>(app.Tracks().size()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AutomationReaderAdmission,
    testing::Values(TAdmissionCase{"DeadIgnoredNeitherAppendedNorCounted",
                                   [](TFakeITunes& app, TDefaultCriteriaSource& criteria) {
                                       // Three tracks give a total of 3, but the ignored dead one
                                       // is not counted, so the count ends at 2.
                                       criteria.IgnoreDeadTracks = true;
                                       app.AddTrack(Track(QStringLiteral("A")));
                                       app.AddTrack(Track(QStringLiteral("Dead"), QString()));
                                       app.AddTrack(Track(QStringLiteral("C")));
                                   },
                                   {QStringLiteral("A"), QStringLiteral("C")},
                                   2},
                    TAdmissionCase{"DeadKept",
                                   [](TFakeITunes& app, TDefaultCriteriaSource&) {
                                       app.AddTrack(Track(QStringLiteral("A")));
                                       app.AddTrack(Track(QStringLiteral("Dead"), QString()));
                                   },
                                   {QStringLiteral("A"), QStringLiteral("Dead")},
                                   2},
                    TAdmissionCase{"EmptyComparedNameLeftOutEmptyArtistKept",
                                   [](TFakeITunes& app, TDefaultCriteriaSource& criteria) {
                                       // The nameless track is left out yet counted, unlike an
                                       // ignored dead one, so the count reaches 3. The missing
                                       // artist does no harm because artists are not compared
                                       // here, and a name of one space is not empty: this path
                                       // does not trim.
                                       criteria.EmptyFieldsDiffer = true;
                                       criteria.CompareArtist = false;
                                       app.AddTrack(Track(QString()));
                                       TFakeTrackData noArtist = Track(QStringLiteral("B"));
                                       noArtist.Artist.clear();
                                       app.AddTrack(noArtist);
                                       TFakeTrackData spaces = Track(QStringLiteral(" "));
                                       app.AddTrack(spaces);
                                   },
                                   {QStringLiteral("B"), QStringLiteral(" ")},
                                   3},
                    TAdmissionCase{"EmptyFieldsKeptWhenRuleOff",
                                   [](TFakeITunes& app, TDefaultCriteriaSource&) {
                                       app.AddTrack(Track(QString()));
                                   },
                                   {QString()},
                                   1},
                    TAdmissionCase{"OtherKindsSkippedButCounted",
                                   [](TFakeITunes& app, TDefaultCriteriaSource&) {
                                       TFakeTrackData url = Track(QStringLiteral("Stream"));
                                       // A track of another kind is passed over but still moves
                                       // the count, giving 2 for one appended record.
                                       url.Kind = ITTrackKindURL;
                                       app.AddTrack(url);
                                       app.AddTrack(Track(QStringLiteral("B")));
                                   },
                                   {QStringLiteral("B")},
                                   2},
                    TAdmissionCase{"FailingReadsSkipButCount",
                                   [](TFakeITunes& app, TDefaultCriteriaSource&) {
                                       // Each of the nine calls fails on a track of its own, named
                                       // after the call, so a track wrongly admitted tells which
                                       // failure was missed. With the good track after them the
                                       // count is 10, which also shows that no failure ends the
                                       // loop.
                                       for (const char* call :
                                            {"Kind", "AsFileTrack", "Location", "Artist", "Size",
                                             "DateAdded", "TrackDatabaseID", "ArtworkCount",
                                             "PlayedCount"}) {
                                           TFakeTrackData failing =
                                               Track(QString::fromLatin1(call));
                                           failing.FailingCalls.insert(QString::fromLatin1(call));
                                           app.AddTrack(failing);
                                       }
                                       app.AddTrack(Track(QStringLiteral("Good")));
                                   },
                                   {QStringLiteral("Good")},
                                   10}),
    [](const testing::TestParamInfo<TAdmissionCase>& paramInfo) { return paramInfo.param.Label; });

// With the default rules a dead track stays in the list at its own place, and only its flag and
// empty location tell it from the live one after it.
TEST(AutomationReader, DeadTrackKeptIsFlaggedWithEmptyLocation) {
    TFakeITunes app;
    app.AddTrack(Track(QStringLiteral("Dead"), QString()));
    app.AddTrack(Track(QStringLiteral("Alive")));
    TReading reading;
    reading.Read(app, DefaultCriteria());
    ASSERT_EQ(reading.State.TrackList.size(), 2u);
    EXPECT_TRUE(reading.State.TrackList[0]->IsDeadTrack);
    EXPECT_TRUE(reading.State.TrackList[0]->Location.isEmpty());
    EXPECT_FALSE(reading.State.TrackList[1]->IsDeadTrack);
}

// The position is base + span * count / total, rounded to the nearest whole number and to the even
// one when it lies halfway.
TEST(AutomationReader, ProgressRoundsHalfToEvenWithinItsRange) {
    TFakeITunes app;
    for (int i = 0; i < 8; ++i)
        app.AddTrack(Track(QStringLiteral("T%1").arg(i)));
    TReading onlyPath;
    onlyPath.Read(app, DefaultCriteria(), 0, 50);
    // Steps of 6.25: 12.5 goes down to 12 and 37.5 up to 38, which rounding halves upwards would
    // not give.
    EXPECT_EQ(onlyPath.View.Progress, (std::vector<int>{6, 12, 19, 25, 31, 38, 44, 50}));
    EXPECT_EQ(onlyPath.View.PumpCount, 8);

    TReading fallback;
    fallback.Read(app, DefaultCriteria(), 25, 25);
    // Steps of 3.125 from 25. The fourth is 37.5 and becomes 38, so the base is added before
    // rounding; rounding 12.5 alone would give 12 and thus 37.
    EXPECT_EQ(fallback.View.Progress, (std::vector<int>{28, 31, 34, 38, 41, 44, 47, 50}));
}

// An ignored dead track neither moves the bar nor pumps the view, so after one of two tracks the
// bar rests at 25 instead of 50.
TEST(AutomationReader, DeadTracksIgnoredLeaveTheBarShort) {
    TFakeITunes app;
    app.AddTrack(Track(QStringLiteral("A")));
    app.AddTrack(Track(QStringLiteral("Dead"), QString()));
    TDefaultCriteriaSource source;
    source.IgnoreDeadTracks = true;
    TReading reading;
    reading.Read(app, TakeCriteriaSnapshot(source));
    EXPECT_EQ(reading.View.Progress, std::vector<int>{25});
    EXPECT_EQ(reading.View.PumpCount, 1);
}

// The cancel flag set during a pump is seen before the next track is read. The second pump comes
// after T1 was appended and counted, so both T0 and T1 remain.
TEST(AutomationReader, CancelStopsAfterTheTrackKeepingWhatWasRead) {
    TFakeITunes app;
    for (int i = 0; i < 5; ++i)
        app.AddTrack(Track(QStringLiteral("T%1").arg(i)));
    TReading reading;
    reading.View.OnPump = [&reading](int pumpNo) {
        if (pumpNo == 2)
            reading.State.SearchCancelled = true;
    };
    reading.Read(app, DefaultCriteria());
    EXPECT_EQ(reading.Names(), (QStringList{QStringLiteral("T0"), QStringLiteral("T1")}));
    EXPECT_EQ(reading.State.ProgressCount, 2);
}

TEST(AutomationReader, EmptyPlaylistReadsNothing) {
    TFakeITunes app;
    TReading reading;
    // A total left from earlier has to be overwritten with 0, and with nothing to read the bar is
    // not moved.
    reading.State.ProgressTotal = 7;
    reading.Read(app, DefaultCriteria());
    EXPECT_TRUE(reading.State.TrackList.empty());
    EXPECT_EQ(reading.State.ProgressTotal, 0);
    EXPECT_TRUE(reading.View.Progress.empty());
}

// The whole name has to match after lower-casing, so "Music Videos" is passed over. Of the two
// that match, the first in the list wins, although the second is spelled exactly.
TEST(AutomationReader, FindsMusicPlaylistByLowerCasedNameFirstOfTwo) {
    TFakeITunes app;
    app.ClearPlaylists();
    app.AddPlaylist(QStringLiteral("Music Videos"), false);
    app.AddPlaylist(QStringLiteral("MUSIC"), false);
    app.AddPlaylist(QStringLiteral("music"), true);
    const auto playlist = FindMusicPlaylist(app);
    ASSERT_NE(playlist, nullptr);
    EXPECT_EQ(playlist->Name(), QStringLiteral("MUSIC"));

    app.ClearPlaylists();
    // A name that merely begins with the word does not match, and finding nothing gives a null
    // pointer rather than an exception.
    app.AddPlaylist(QStringLiteral("Musical"), true);
    EXPECT_EQ(FindMusicPlaylist(app), nullptr);
}

TEST(AutomationReader, ReadsTheMusicPlaylistNotTheLibrary) {
    TFakeITunes app;
    app.ClearPlaylists();
    app.AddPlaylist(QStringLiteral("Library"), true);
    app.AddPlaylist(QStringLiteral("Music"), false);
    // Added to the library but not to the music playlist, so it must not be read.
    app.AddTrack(Track(QStringLiteral("Video")));
    app.AddToPlaylist(QStringLiteral("Music"), app.AddTrack(Track(QStringLiteral("Song"))));
    TReading reading;
    reading.Read(app, DefaultCriteria());
    EXPECT_EQ(reading.Names(), QStringList{QStringLiteral("Song")});
}

TEST(AutomationReader, SetUpFailuresAndAMissingMusicPlaylistThrow) {
    // These calls come before any track is read. Without them there is nothing to go on with, so
    // the error reaches the caller instead of being skipped as a single track's would be.
    for (const char* call : {"LibrarySource", "Playlists", "MusicTracks", "MusicCount"}) {
        SCOPED_TRACE(call);
        TFakeITunes app;
        app.AddTrack(Track(QStringLiteral("A")));
        app.FailingCalls.insert(QString::fromLatin1(call));
        TReading reading;
        EXPECT_THROW(reading.Read(app, DefaultCriteria()), EAutomationError);
    }
    TFakeITunes noMusic;
    noMusic.ClearPlaylists();
    noMusic.AddPlaylist(QStringLiteral("Library"), true);
    TReading reading;
    // Caught by hand rather than with EXPECT_THROW, because the message is checked as well.
    try {
        reading.Read(noMusic, DefaultCriteria());
        FAIL() << "no error";
    } catch (const EAutomationError& error) {
        EXPECT_EQ(error.Message(), QStringLiteral("The library has no music playlist"));
    }
}
