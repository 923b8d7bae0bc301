/*
 * Checks when the main window asks where a library's music folder is now, and how the answer
 * affects that start and later ones. WriteLibrary creates the audio files and a library that names
 * them under a chosen folder, Open plays one program start and records the questions in Asked, and
 * DeadRows searches and counts the rows whose file is missing. Each Open builds a new window, so
 * an answer that still holds at the next start was kept outside it.
 */
#include "app/MusicFolderQuestion.h"

#include "AppTestSupport.h"
#include "app/CriteriaForm.h"
#include "app/SorrelbyMainForm.h"
#include "library/LocalLibraryServer.h"
#include "results/ResultsModel.h"
#include "support/LibraryFixture.h"
#include "support/QtPrinting.h"

#include <QUrl>

#include <gtest/gtest.h>

namespace {

// The question shows this without the host part, with backslashes and with %20 turned back into a
// space.
const QString kWindowsFolder =
    QStringLiteral("file://localhost/C:/Users/Ann/Music/iTunes/iTunes%20Media/");

/// Two copies of one song and another song, written where the library's own music
/// folder says, or on another machine's drive with the files in a folder here.
class MusicFolderQuestionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureApplication(); }

    // The audio files go to Moved/Music whatever folder the library names, so tracks are found
    // only if that folder is Moved or gets replaced by it.
    QString WriteLibrary(const QString& musicFolderUrl, const QString& name) {
        std::vector<TFixtureTrack> tracks;
        int id = 500;
        // The first two files share a title and artist and form the one group of duplicates;
        // "Other" stays alone. A search therefore shows two rows.
        for (const char* file : {"Band/Song.mp3", "Band/Song copy.mp3", "Band/Other.mp3"}) {
            const QString relative = QString::fromLatin1(file);
            dir_.WriteFile(QStringLiteral("Moved/Music/") + relative, "audio");
            const QString title = relative.contains(QStringLiteral("Other"))
                                      ? QStringLiteral("Other")
                                      : QStringLiteral("Song");
            // Slashes are kept while the rest of the name is encoded: "Band/Song copy.mp3" becomes
            // Band/Song%20copy.mp3.
            tracks.push_back(
                {{QStringLiteral("Track ID"), QString::number(id++), QStringLiteral("integer")},
                 {QStringLiteral("Name"), title},
                 {QStringLiteral("Artist"), QStringLiteral("Band")},
                 {QStringLiteral("Kind"), QStringLiteral("MPEG audio file")},
                 {QStringLiteral("Track Type"), QStringLiteral("File")},
                 {QStringLiteral("Location"),
                  musicFolderUrl + QStringLiteral("Music/") +
                      QString::fromLatin1(QUrl::toPercentEncoding(relative, "/"))}});
        }
        TLibraryFixtureOptions options;
        options.MusicFolderUrl = musicFolderUrl;
        return dir_.WriteLibrary(tracks, options, name);
    }

    /// The main window on the library, as start-up leaves it, with the question
    /// answered by `answer` and counted.
    std::unique_ptr<TFormSorrelbyMain> Open(const QString& library, const QString& answer) {
        auto form = std::make_unique<TFormSorrelbyMain>();
        form->SetCriteriaForm(new TFormCriteria(form.get()), 0);
        TLibraryServerOptions options;
        options.LibraryPath = library;
        form->SetConnection(ConnectToITunes([options] { return OpenLocalLibraryServer(options); }));
        // Set before CheckMusicFolder, which may ask at once. An empty answer counts as Cancel.
        form->AskMusicFolder = [this, answer](const QString& oldFolder) {
            Asked << oldFolder;
            return answer;
        };
        form->CheckMusicFolder();
        return form;
    }

    // Calls SearchBtnClick directly, which runs the search without the criteria dialog and returns
    // when the rows are in place.
    int DeadRows(TFormSorrelbyMain& form) {
        form.SearchBtnClick();
        int dead = 0;
        for (const TResultNodeRec& row : form.Results().Rows())
            dead += row.IsDeadTrack ? 1 : 0;
        return dead;
    }

    TMessageBoxAnswerer answerer_;
    TFixtureDir dir_;
    QStringList Asked;
};

} // namespace

TEST_F(MusicFolderQuestionTest, AskedOnceForAMovedLibraryAndTheAnswerIsRemembered) {
    const QString library = WriteLibrary(kWindowsFolder, QStringLiteral("Windows.xml"));
    const QString moved = dir_.Path(QStringLiteral("Moved"));
    {
        const auto form = Open(library, moved);
        ASSERT_EQ(Asked.size(), 1);
        // As Windows writes it, in the question's own text.
        EXPECT_EQ(Asked[0], QStringLiteral("C:\\Users\\Ann\\Music\\iTunes\\iTunes Media\\"));
        // The question came before any search had been made.
        EXPECT_EQ(form->Results().rowCount(), 0);
        EXPECT_EQ(DeadRows(*form), 0);
        ASSERT_EQ(form->Results().rowCount(), 2);
        EXPECT_EQ(form->Results().Row(0).Location, moved + QStringLiteral("/Music/Band/Song.mp3"));
    }
    // The next start takes the answer given without asking again.
    {
        // An empty answer here would leave the tracks dead if it were used, so zero dead rows show
        // that the remembered folder was applied.
        const auto form = Open(library, QString());
        EXPECT_EQ(Asked.size(), 1);
        EXPECT_EQ(DeadRows(*form), 0);
    }
    // A Cancel holds for this start only: its tracks stay dead, and the next start
    // asks again.
    const QString other = WriteLibrary(kWindowsFolder, QStringLiteral("Other.xml"));
    {
        // Names the same old folder as the first library but is asked about all the same: the
        // answer is remembered for a library, not for a folder.
        const auto form = Open(other, QString());
        EXPECT_EQ(Asked.size(), 2);
        // Both copies of the song are dead, as their Windows paths do not exist here.
        EXPECT_EQ(DeadRows(*form), 2);
    }
    {
        const auto form = Open(other, moved);
        EXPECT_EQ(Asked.size(), 3);
        EXPECT_EQ(DeadRows(*form), 0);
    }
    // Without a drive letter the path keeps its forward slashes.
    EXPECT_EQ(MusicFolderForDisplay(QStringLiteral("file:///Users/ann/Music/Music/Media/")),
              QStringLiteral("/Users/ann/Music/Music/Media/"));
    EXPECT_EQ(MusicFolderQuestionText(QStringLiteral("C:\\Music\\")),
              QStringLiteral("This library comes from another computer, where its music folder "
                             "was\nC:\\Music\\\nWhere is that folder now?"));
}

TEST_F(MusicFolderQuestionTest, NotAskedWhenTheMusicFolderIsHereOrTheLibraryHasNone) {
    // The folder's URL has no slash at its end, and WriteLibrary appends "Music/" directly to it.
    const QString here = WriteLibrary(
        QUrl::fromLocalFile(dir_.Path(QStringLiteral("Moved"))).toString() + QLatin1Char('/'),
        QStringLiteral("Here.xml"));
    {
        const auto form = Open(here, QStringLiteral("/nowhere"));
        EXPECT_TRUE(Asked.isEmpty());
        EXPECT_EQ(DeadRows(*form), 0);
    }
    // An empty URL gives a library with no music folder to ask about.
    const QString none = WriteLibrary(QString(), QStringLiteral("None.xml"));
    {
        const auto form = Open(none, QStringLiteral("/nowhere"));
        EXPECT_TRUE(Asked.isEmpty());
    }
}
