/*
 * Turns a recorded deletion back into edits of the library file, has them written, then fetches
 * the trashed files back. LastDeletion picks the journal; UndoDeletion refreshes the server's
 * document and works out and writes the edits between BeginChange and EndChange. If the file still
 * holds the bytes the deletion wrote, ExactInverse reverses the edits by position alone. Otherwise
 * TRestore looks up each entry, item and value in the document as it is now, and lists what it
 * cannot place among the outcome's problems. The journal is removed after the write and before the
 * first file leaves the trash.
 */
#include "results/UndoDeletion.h"

#include "library/LibraryDocument.h"
#include "library/LocalLibraryServer.h"
#include "library/TrackDictValues.h"
#include "results/DeletionJob.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <map>
#include <set>

namespace {

/// How long an undo waits for another program of ours to finish writing the library.
constexpr int kLockTimeoutMs = 30000;

/// The edits that turn the file the deletion wrote back into the file before it.
std::vector<TByteEdit> ExactInverse(const TDeletionJournal& journal) {
    std::vector<TByteEdit> edits;
    // Journal positions count bytes in the file before the deletion, so each one moves by what the
    // earlier edits added or took away. This needs the edits in ascending order. An edit that cut
    // bytes 100 to 150 down to 10 bytes leaves shift at -40, so an edit recorded at 300 is found
    // at 260.
    qint64 shift = 0;
    for (const TJournalEdit& edit : journal.Edits) {
        const qint64 begin = edit.Begin + shift;
        // The range covers what the deletion wrote. Where it only removed bytes, New is empty, so
        // the range is empty too and Old is simply inserted.
        edits.push_back({begin, begin + static_cast<qint64>(edit.New.size()), edit.Old});
        shift += static_cast<qint64>(edit.New.size()) - (edit.End - edit.Begin);
    }
    return edits;
}

/// Puts back what it can of a deletion in a file another program changed since: each
/// entry, item and value is looked for by what names it, not by where it was.
class TRestore {
public:
    // Only references are kept: document, journal and outcome must outlive the object.
    TRestore(TLibraryDocument& document, const TDeletionJournal& journal, TUndoOutcome& outcome)
        : document_(document), journal_(journal), outcome_(outcome) {}

    // Returns edits in positions of the current document, ascending and without overlaps. Call it
    // once per object, since the collected places and edits are not cleared.
    std::vector<TByteEdit> Edits() {
        // PlaceNow needs every removed place of a playlist, also those later in the journal,
        // before the first item is handled; hence a pass of its own.
        for (const TJournalEdit& edit : journal_.Edits) {
            if (edit.Origin == TDocumentEdit::TOrigin::Item)
                removedItems_[edit.Playlist].push_back(edit.Index);
        }
        // PlaceNow's binary search relies on this order.
        for (auto& [playlist, places] : removedItems_)
            std::sort(places.begin(), places.end());
        // Item skips the tracks that Entry refused, so this works only if an entry's edit comes
        // before the edits of its items.
        for (const TJournalEdit& edit : journal_.Edits) {
            switch (edit.Origin) {
            case TDocumentEdit::TOrigin::Entry:
                Entry(edit);
                break;
            case TDocumentEdit::TOrigin::Item:
                Item(edit);
                break;
            case TDocumentEdit::TOrigin::Value:
                Value(edit);
                break;
            case TDocumentEdit::TOrigin::Retarget:
                Retarget(edit);
                break;
            }
        }
        // Insertions at one place keep the journal's order.
        std::stable_sort(edits_.begin(), edits_.end(),
                         [](const TByteEdit& a, const TByteEdit& b) { return a.Begin < b.Begin; });
        // Two changes of one place cannot both be made; the later one stays out.
        std::vector<TByteEdit> kept;
        for (TByteEdit& edit : edits_) {
            // Edits may touch but not overlap. After a kept replacement of 100 to 120, an edit at
            // 120 stays and one at 110 is dropped. Two insertions at 100 both stay, because an
            // insertion ends where it begins.
            if (!kept.empty() && edit.Begin < kept.back().End) {
                outcome_.Problems << QCoreApplication::translate(
                    "TUndoDeletion", "a change could not be put back: the file "
                                     "was changed at its place since");
                continue;
            }
            kept.push_back(std::move(edit));
        }
        return kept;
    }

private:
    std::string Bytes(TByteRange range) const { return document_.Bytes(range.Begin, range.End); }

    /// The range widened to its whole lines; only the bytes next to it are read.
    TByteRange Lines(TByteRange range) const {
        return WholeLines(document_.Size(), range,
                          [this](qint64 at) { return document_.Bytes(at, at + 1)[0]; });
    }

    // Finds the entry's index in Tracks(), negative when there is none. A readable persistent ID
    // decides alone: if no entry has it, the track ID is not tried, as another track may be using
    // it by now. The track ID counts only when the persistent ID is empty or cannot be parsed.
    int OrdinalOf(qint64 trackID, const QString& persistentID) const {
        if (!persistentID.isEmpty()) {
            quint64 id = 0;
            if (ParsePlistPersistentID(persistentID.toStdString(), id))
                return document_.OrdinalByPersistentID(id);
        }
        return document_.OrdinalByTrackID(trackID);
    }

    /// Where an item that stood at `place` of the playlist before the deletion stands in
    /// the file the deletion wrote: the items it removed before it are gone.
    int PlaceNow(const QString& playlist, int place) const {
        const auto found = removedItems_.find(playlist);
        if (found == removedItems_.end())
            return place;
        const std::vector<int>& removed = found->second;
        // Subtracts the number of removed places below this one. With 2, 5 and 6 removed, place 9
        // becomes 6, while 5 and 6 both become 4: neighbours removed together return to one spot,
        // in journal order thanks to the stable sort in Edits.
        return place - static_cast<int>(std::lower_bound(removed.begin(), removed.end(), place) -
                                        removed.begin());
    }

    // A label is a persistent ID or, for a playlist without one, its name. IDs are tried over the
    // whole list first, so a name can never win over an ID; among equal names the first playlist
    // is taken. When nothing matches, `index` is left as it was.
    const TFilePlaylist* Playlist(const QString& label, int& index) const {
        const auto& playlists = document_.Playlists();
        for (size_t i = 0; i < playlists.size(); ++i) {
            if (playlists[i].PersistentID == label) {
                index = static_cast<int>(i);
                return &playlists[i];
            }
        }
        for (size_t i = 0; i < playlists.size(); ++i) {
            if (playlists[i].PersistentID.isEmpty() && playlists[i].Name == label) {
                index = static_cast<int>(i);
                return &playlists[i];
            }
        }
        return nullptr;
    }

    // Plans the return of one track entry as an insertion of its old bytes. Both its IDs must be
    // free in the current file, otherwise two entries would answer to the same ID.
    void Entry(const TJournalEdit& edit) {
        const auto refuse = [&](const QString& why) {
            // Remembered so that Item leaves out this track's playlist places, which would
            // otherwise point at an entry that is not there.
            refused_.insert(edit.TrackID);
            outcome_.Problems << QCoreApplication::translate("TUndoDeletion",
                                                             "track %1 could not come back: %2")
                                     .arg(edit.TrackID)
                                     .arg(why);
        };
        if (document_.OrdinalByTrackID(edit.TrackID) >= 0)
            return refuse(QCoreApplication::translate("TUndoDeletion",
                                                      "its track ID is now used by another entry"));
        quint64 persistentID = 0;
        if (!edit.PersistentID.isEmpty() &&
            ParsePlistPersistentID(edit.PersistentID.toStdString(), persistentID) &&
            document_.OrdinalByPersistentID(persistentID) >= 0)
            return refuse(QCoreApplication::translate(
                "TUndoDeletion", "its persistent ID is now used by another entry"));
        qint64 at = -1;
        if (edit.After) {
            // The entry goes on the line after the one it used to follow. If that one is gone too,
            // or none was recorded, `at` stays -1 and the top of the section is used.
            const int after = document_.OrdinalByTrackID(*edit.After);
            if (after >= 0)
                at = Lines(document_.Tracks()[static_cast<size_t>(after)].Entry).End;
        }
        if (at < 0) {
            // The first entry of the track section: on the line after its <dict>.
            const TByteRange tracks = document_.TracksDict();
            const std::string head =
                document_.Bytes(tracks.Begin, std::min(tracks.End, tracks.Begin + 64));
            // Only the first 64 bytes are searched for the end of the opening line. With the
            // section at 1000 and the newline at offset 6, the entry goes in at 1007.
            const size_t lineEnd = head.find('\n');
            if (lineEnd == std::string::npos)
                return refuse(QCoreApplication::translate("TUndoDeletion",
                                                          "the track section has no place for it"));
            at = tracks.Begin + static_cast<qint64>(lineEnd) + 1;
        }
        edits_.push_back({at, at, edit.Old});
        ++outcome_.Tracks;
    }

    void Item(const TJournalEdit& edit) {
        // No problem is added here: the refusal of the entry has already been reported.
        if (refused_.count(edit.TrackID) != 0)
            return;
        int index = -1;
        const TFilePlaylist* playlist = Playlist(edit.Playlist, index);
        if (playlist == nullptr) {
            outcome_.Problems << QCoreApplication::translate(
                "TUndoDeletion", "a place in a playlist could not come back: the "
                                 "playlist is gone");
            return;
        }
        // An empty range means there is no items array to insert into. An array that is there but
        // holds no items passes this test and is handled below.
        if (playlist->ItemsArray.End <= playlist->ItemsArray.Begin) {
            outcome_.Problems << QCoreApplication::translate(
                                     "TUndoDeletion",
                                     "a place in the playlist \"%1\" could not come "
                                     "back: the playlist has no items any more")
                                     .arg(playlist->Name);
            return;
        }
        qint64 at = 0;
        const int place = PlaceNow(edit.Playlist, edit.Index);
        // The old item goes in front of the one now at its place. If the playlist has become too
        // short for that, it goes to the end of the array.
        if (place < static_cast<int>(playlist->Items.size())) {
            at = Lines(playlist->Items[static_cast<size_t>(place)].Range()).Begin;
        } else {
            // Before the line that closes the array.
            const qint64 close = playlist->ItemsArray.End - 8;
            at = Lines({close, playlist->ItemsArray.End}).Begin;
        }
        edits_.push_back({at, at, edit.Old});
    }

    /// The history a kept copy took over goes back when it is still as written then.
    void Value(const TJournalEdit& edit) {
        const int ordinal = OrdinalOf(edit.TrackID, edit.PersistentID);
        if (ordinal < 0) {
            outcome_.Problems << QCoreApplication::translate(
                                     "TUndoDeletion",
                                     "the history of track %1 could not go back: the "
                                     "track is gone")
                                     .arg(edit.TrackID);
            return;
        }
        const TTrackEntry& entry = document_.Tracks()[static_cast<size_t>(ordinal)];
        const std::string dict = Bytes({entry.DictBegin, entry.Entry.End});
        // Context is the text just before the value. It is searched for together with New, so that
        // the same value elsewhere in the entry is not mistaken for this one.
        const std::string written = edit.Context + edit.New;
        const size_t found = dict.find(written);
        // The text must occur exactly once: none means the value has changed, two would leave open
        // which one to replace. Starting the second search at found + 1 also catches overlapping
        // matches.
        if (found == std::string::npos || dict.find(written, found + 1) != std::string::npos) {
            outcome_.Problems << QCoreApplication::translate(
                                     "TUndoDeletion",
                                     "the history of track %1 could not go back: it "
                                     "was changed since")
                                     .arg(edit.TrackID);
            return;
        }
        // Only the value is replaced, its context stays. With the dict at 5000, a match at 120 and
        // 30 bytes of context, the edit begins at 5150.
        const qint64 at = entry.DictBegin + static_cast<qint64>(found + edit.Context.size());
        edits_.push_back({at, at + static_cast<qint64>(edit.New.size()), edit.Old});
    }

    // Points a playlist item that was switched to another track back to its former one. Only the
    // digits of the track ID are replaced; the rest of the item stays as it is now.
    void Retarget(const TJournalEdit& edit) {
        int index = -1;
        const TFilePlaylist* playlist = Playlist(edit.Playlist, index);
        const auto refuse = [&] {
            outcome_.Problems << QCoreApplication::translate(
                                     "TUndoDeletion",
                                     "a place in a playlist could not go back to track "
                                     "%1: the playlist was changed since")
                                     .arg(edit.TrackID);
        };
        const int place = playlist == nullptr ? 0 : PlaceNow(edit.Playlist, edit.Index);
        if (playlist == nullptr || place >= static_cast<int>(playlist->Items.size()))
            return refuse();
        const TPlaylistItem& item = playlist->Items[static_cast<size_t>(place)];
        const std::optional<TByteRange> number = ItemTrackIDText(Bytes(item.Range()), item.Begin);
        // The item must still name the track the deletion gave it. If items were moved or inserted
        // since, another item may stand at this place and must not be changed.
        if (!number || !item.HasTrackID || item.TrackID != edit.NewTrackID)
            return refuse();
        edits_.push_back({number->Begin, number->End, std::to_string(edit.TrackID)});
    }

    TLibraryDocument& document_;
    const TDeletionJournal& journal_;
    TUndoOutcome& outcome_;
    std::vector<TByteEdit> edits_;
    /// Entries that could not come back: their items stay out too.
    std::set<qint64> refused_;
    /// The places, before the deletion, of the items it removed, by playlist.
    std::map<QString, std::vector<int>> removedItems_;
};

} // namespace

std::optional<TDeletionJournal> LastDeletion(const QString& dataFolder,
                                             const QString& libraryPath) {
    for (const QString& path : JournalsOf(dataFolder, libraryPath)) {
        // A journal that cannot be loaded is passed over, so an older one may still be offered.
        std::optional<TDeletionJournal> journal = TDeletionJournal::Load(path);
        if (!journal)
            continue;
        // A deletion stopped before its write leaves the journal of a change never made.
        if (!journal->After && FileIdentityOf(libraryPath) == journal->Before) {
            try {
                // Unless that deletion is still on its way to the write.
                const TFileLock lock(libraryPath, 0);
                // Compared again under the lock, because the deletion may have finished its write
                // since the first look.
                if (FileIdentityOf(libraryPath) == journal->Before)
                    QFile::remove(path);
            } catch (const EAutomationError&) {
            }
            continue;
        }
        return journal;
    }
    return std::nullopt;
}

TUndoOutcome UndoDeletion(ILocalLibraryServer& server, const TDeletionJournal& journal,
                          IFileDeleter& files, const std::function<bool()>& cancelled,
                          const std::function<void(int done, int total)>& progress) {
    const auto trashed = [](const TJournalFile& file) {
        return file.Fate == QLatin1String("trashed");
    };
    // One step for the library plus one per trashed file: three trashed and one deleted for good
    // make four steps.
    const int steps =
        1 + static_cast<int>(std::count_if(journal.Files.begin(), journal.Files.end(), trashed));
    int done = 0;
    const auto stepDone = [&] {
        if (progress)
            progress(++done, steps);
    };
    if (progress)
        progress(0, steps);
    TUndoOutcome outcome;
    try {
        server.Refresh();
        TLibraryDocument& document = server.Document();
        document.BeginChange(kLockTimeoutMs, cancelled);
        try {
            // The same file, or one written again with the same bytes (by an undo of a
            // later deletion, say).
            outcome.Exact = journal.After && (document.Disk() == *journal.After ||
                                              (document.Size() == journal.After->Stamp.Size &&
                                               document.ContentHash() == journal.AfterHash));
            std::vector<TByteEdit> edits;
            if (outcome.Exact) {
                edits = ExactInverse(journal);
                outcome.Tracks = journal.Tracks;
            } else {
                edits = TRestore(document, journal, outcome).Edits();
            }
            // Throwing takes a stop down the same path as a failed write, so it ends up in
            // Failure.
            const auto stopHere = [&cancelled] {
                if (cancelled && cancelled())
                    throw EAutomationError(
                        QCoreApplication::translate("TUndoDeletion", "The undo was stopped"));
            };
            stopHere();
            // Asked again just before the written file takes the library's place.
            document.WriteEdits(edits, stopHere);
        } catch (...) {
            // The change is closed on errors of any type before they travel on.
            document.EndChange();
            throw;
        }
        document.EndChange();
    } catch (const EAutomationError& error) {
        // A fresh outcome drops the tracks and problems gathered so far, since none of those edits
        // took effect.
        TUndoOutcome failed;
        failed.Failure = error.Message();
        return failed;
    }
    // Done with before the files move: should the program stop among them, the library
    // is already back, and a second undo of the same deletion would only be refused.
    QFile::remove(journal.FilePath);
    stepDone();
    for (const TJournalFile& file : journal.Files) {
        if (trashed(file)) {
            const TFileFate back =
                files.RestoreFromTrash(file.TrashedPath, file.InfoPath, file.Path);
            if (back.Kind == TFileFate::TKind::Failed)
                outcome.Problems << QCoreApplication::translate(
                                        "TUndoDeletion",
                                        "%1 could not come back from the trash: %2")
                                        .arg(QuotedPath(file.Path), back.Reason);
            else
                ++outcome.Files;
            // Counted whether or not the file came back, so the progress still reaches its total.
            stepDone();
        } else if (file.Fate == QLatin1String("deleted")) {
            outcome.Problems << QCoreApplication::translate(
                                    "TUndoDeletion", "%1 was deleted for good; its track is back "
                                                     "without it")
                                    .arg(QuotedPath(file.Path));
        }
    }
    return outcome;
}
