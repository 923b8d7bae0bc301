/*
 * Hands the history and playlist places of deleted song copies to the single copy kept.
 * CarryOverHistory sorts the rows into groups, turns away those without one usable keeper and
 * reads the entries of the rest. THistory weighs the values against each other and collects what
 * to set and remove, which reaches the document in one EditTrack call; CarryPlaylistPlaces then
 * retargets playlist items. The deletion must already be pending in the document, because items
 * are chosen by their Pending mark.
 */
#include "results/CarryOver.h"

#include <QCoreApplication>

#include "library/LibraryDocument.h"
#include "library/TrackDictValues.h"

#include <algorithm>
#include <ctime>
#include <map>
#include <optional>
#include <set>

namespace {

/// Seconds from 1904-01-01 (the Play Date's epoch) to 1970-01-01.
constexpr qint64 kMacEpochOffset = 2082844800;

/// A Play Date for a moment given in UTC: local wall-clock seconds since 1904.
qint64 LocalMacSeconds(double utcSeconds) {
    // The offset is the one in force at that moment, summer time included. With local time one
    // hour ahead, UTC second 0 gives 0 + 3600 + 2082844800 = 2082848400. If the conversion fails
    // the offset is 0 and the result stays in UTC.
    const auto whole = static_cast<std::time_t>(utcSeconds);
    std::tm local{};
    const qint64 offset = ::localtime_r(&whole, &local) != nullptr ? local.tm_gmtoff : 0;
    return static_cast<qint64>(whole) + offset + kMacEpochOffset;
}

// The text goes in unescaped, so it must be free of markup; callers pass decimal numbers or the
// text of a date already read.
std::string Element(const char* name, const std::string& text) {
    return std::string("<") + name + ">" + text + "</" + name + ">";
}

/// A track's entry, read for its history.
struct TCopy {
    int Ordinal = -1;
    TTrackDictValues Values;
};

/// The values that carry over from the deleted copies to the kept one.
class THistory {
public:
    // Only references are kept, so both arguments must outlive this object.
    THistory(const TCopy& kept, const std::vector<TCopy>& removed)
        : kept_(kept), removed_(removed) {}

    // Call it once: the steps append to set_ and remove_, and a second run would list the keys
    // twice.
    void Gather() {
        AddCount(THistoryKey::PlayCount);
        AddCount(THistoryKey::SkipCount);
        Latest(THistoryKey::PlayDateUTC, true);
        Latest(THistoryKey::SkipDate, false);
        Earliest(THistoryKey::DateAdded);
        HighestRating();
        if (!kept_.Values.IsTrue(THistoryKey::Loved) &&
            std::any_of(removed_.begin(), removed_.end(),
                        [](const TCopy& copy) { return copy.Values.IsTrue(THistoryKey::Loved); }))
            set_.emplace_back(THistoryKey::Loved, "<true/>");
    }

    const std::vector<std::pair<THistoryKey, std::string>>& Set() const { return set_; }
    const std::vector<THistoryKey>& Remove() const { return remove_; }
    const THistoryUpdate& Update() const { return update_; }

private:
    void AddCount(THistoryKey key) {
        // A missing count is 0, and a negative count on a deleted copy adds nothing: 5 on the kept
        // copy with 3 and -1 on deleted ones makes 8.
        qint64 total = kept_.Values.Integer(key).value_or(0);
        bool more = false;
        for (const TCopy& copy : removed_) {
            const qint64 count = copy.Values.Integer(key).value_or(0);
            more = more || count > 0;
            total += std::max<qint64>(count, 0);
        }
        // With no plays or skips to add, the kept entry's own count is left as written.
        if (!more)
            return;
        set_.emplace_back(key, Element("integer", std::to_string(total)));
        // A total too large for 32 bits is still written to the entry but not passed on in
        // update_.
        if (key == THistoryKey::PlayCount && total <= std::numeric_limits<qint32>::max())
            update_.PlayCount = static_cast<qint32>(total);
    }

    /// The copy whose date is latest (or earliest), when it is a deleted one.
    const TCopy* Winner(THistoryKey key, bool latest) const {
        const std::optional<double> own = kept_.Values.Date(key);
        const TCopy* winner = nullptr;
        std::optional<double> best = own;
        for (const TCopy& copy : removed_) {
            const std::optional<double> date = copy.Values.Date(key);
            // The comparison is strict, so the kept copy wins a tie, and among equal deleted
            // copies the first does. A kept copy without a date loses to any deleted copy that has
            // one. The result is null when no deleted copy wins.
            if (date && (!best || (latest ? *date > *best : *date < *best))) {
                best = date;
                winner = &copy;
            }
        }
        return winner;
    }

    void Latest(THistoryKey key, bool withPlayDate) {
        const TCopy* winner = Winner(key, true);
        if (winner == nullptr)
            return;
        set_.emplace_back(key, Element("date", winner->Values.Find(key)->Text));
        // For the Play Date, the winner's own number is preferred. If it has none, one already on
        // the kept copy is recomputed from the new date, since it would otherwise still tell the
        // old moment; if neither has one, none is added.
        if (!withPlayDate)
            return;
        // The Play Date beside it tells the same moment in local time.
        if (const std::optional<qint64> theirs = winner->Values.Integer(THistoryKey::PlayDate))
            set_.emplace_back(THistoryKey::PlayDate, Element("integer", std::to_string(*theirs)));
        else if (kept_.Values.Find(THistoryKey::PlayDate) != nullptr)
            set_.emplace_back(
                THistoryKey::PlayDate,
                Element("integer", std::to_string(LocalMacSeconds(*winner->Values.Date(key)))));
    }

    void Earliest(THistoryKey key) {
        const TCopy* winner = Winner(key, false);
        if (winner == nullptr)
            return;
        set_.emplace_back(key, Element("date", winner->Values.Find(key)->Text));
        update_.DateAddedUtc = winner->Values.Date(key);
    }

    /// A rating set by hand; a computed one (from the album's) counts as none.
    static std::optional<qint64> ExplicitRating(const TCopy& copy) {
        if (copy.Values.IsTrue(THistoryKey::RatingComputed))
            return std::nullopt;
        return copy.Values.Integer(THistoryKey::Rating);
    }

    void HighestRating() {
        const std::optional<qint64> own = ExplicitRating(kept_);
        std::optional<qint64> best;
        for (const TCopy& copy : removed_) {
            const std::optional<qint64> rating = ExplicitRating(copy);
            if (rating && (!best || *rating > *best))
                best = rating;
        }
        // Only a strictly higher rating replaces one set by hand: 60 gives way to 80, but 80 stays
        // against 80. A kept copy with a computed 80 does take a 60 set by hand.
        if (!best || (own && *own >= *best))
            return;
        set_.emplace_back(THistoryKey::Rating, Element("integer", std::to_string(*best)));
        // Left in place, this mark would make the rating just taken over count as computed.
        if (kept_.Values.Find(THistoryKey::RatingComputed) != nullptr)
            remove_.push_back(THistoryKey::RatingComputed);
        // The entry gets the number as it was read; only the value in update_ is held to 0 to 100.
        update_.Rating = static_cast<qint32>(std::clamp<qint64>(*best, 0, 100));
    }

    const TCopy& kept_;
    const std::vector<TCopy>& removed_;
    std::vector<std::pair<THistoryKey, std::string>> set_;
    std::vector<THistoryKey> remove_;
    THistoryUpdate update_;
};

// The ordinal is used as an index unchecked, so callers must rule out negative ones first. False
// means the entry's values could not be read.
bool ReadCopy(const TLibraryDocument& document, int ordinal, TCopy& copy) {
    const TTrackEntry& entry = document.Tracks()[static_cast<size_t>(ordinal)];
    copy.Ordinal = ordinal;
    return copy.Values.Read(document.Bytes(entry.DictBegin, entry.Entry.End), entry.DictBegin);
}

/// A playlist whose items are the user's own order: the player works the others out.
bool KeepsItsOwnItems(const TFilePlaylist& playlist) {
    return !playlist.IsMaster && !playlist.IsFolder && !playlist.IsSmart &&
           playlist.DistinguishedKind == 0;
}

/// The removed copies' places in the user's playlists go to the kept copy.
void CarryPlaylistPlaces(TLibraryDocument& document, int kept, const std::vector<TCopy>& removed) {
    const qint64 keptID = document.Tracks()[static_cast<size_t>(kept)].FileTrackID;
    // Playlists where the kept copy still has an undeleted item. The set is not extended while
    // items are retargeted below, so if a playlist held two removed copies, both places go to the
    // kept one.
    std::set<int> keptIn;
    for (const auto& [playlist, item] : document.ItemsOfTrack(keptID)) {
        if (!document.Playlists()[static_cast<size_t>(playlist)]
                 .Items[static_cast<size_t>(item)]
                 .Deleted)
            keptIn.insert(playlist);
    }
    for (const TCopy& copy : removed) {
        const TTrackEntry& entry = document.Tracks()[static_cast<size_t>(copy.Ordinal)];
        // Items belong to the first entry with their key; only its deletion took them.
        if (document.OrdinalByTrackID(entry.FileTrackID) != copy.Ordinal)
            continue;
        for (const auto& [playlist, item] : document.ItemsOfTrack(entry.FileTrackID)) {
            const TFilePlaylist& list = document.Playlists()[static_cast<size_t>(playlist)];
            if (!KeepsItsOwnItems(list) || keptIn.count(playlist) != 0 ||
                !list.Items[static_cast<size_t>(item)].Pending)
                continue;
            // Caught for each item, so one that fails does not stop the others from moving.
            try {
                document.RetargetItem(playlist, item, keptID);
            } catch (const EAutomationError&) {
                // An item written in a form that cannot be changed safely just goes.
            }
        }
    }
}

} // namespace

std::vector<TCarryOverGroup> CarryOverHistory(TLibraryDocument& document,
                                              const std::vector<TCarryRow>& rows) {
    // The map yields groups in ascending number, whatever the order of the rows. It holds pointers
    // into `rows`, which stays unchanged throughout.
    std::map<int, std::vector<const TCarryRow*>> groups;
    for (const TCarryRow& row : rows)
        groups[row.GroupNo].push_back(&row);
    std::vector<TCarryOverGroup> results;
    for (const auto& [groupNo, members] : groups) {
        std::vector<const TCarryRow*> kept;
        std::vector<const TCarryRow*> removed;
        for (const TCarryRow* row : members) {
            // A row that is ticked but not removed falls in neither list: it neither gives history
            // nor counts as a second keeper. One unticked, one removed and one such row still
            // carry over.
            if (!row->Ticked)
                kept.push_back(row);
            else if (row->Removed)
                removed.push_back(row);
        }
        if (removed.empty())
            continue;
        // Added before the checks, so a refusal below only has to fill in Reason; CarriedOver
        // stays false until the end.
        TCarryOverGroup& result = results.emplace_back();
        result.GroupNo = groupNo;
        if (kept.empty()) {
            result.Reason =
                QCoreApplication::translate("TCarryOver", "every copy was marked, so none is kept");
            continue;
        }
        if (kept.size() > 1) {
            result.Reason = QCoreApplication::translate("TCarryOver", "more than one copy is kept");
            continue;
        }
        const TCarryRow& keeper = *kept.front();
        // The order matters: an ordinal means something only within its own load, so the sign and
        // the load are checked before it is used as an index.
        if (keeper.EntryOrdinal < 0 || keeper.LoadID != document.LoadID() ||
            document.Tracks()[static_cast<size_t>(keeper.EntryOrdinal)].Deleted) {
            result.Reason = QCoreApplication::translate(
                "TCarryOver", "the kept copy was not read from the library file");
            continue;
        }
        TCopy keptCopy;
        // Sized in advance so each copy is read straight into its place. Reading stops at the
        // first failure, and one unreadable entry refuses the whole group.
        std::vector<TCopy> removedCopies(removed.size());
        bool readable = ReadCopy(document, keeper.EntryOrdinal, keptCopy);
        for (size_t i = 0; i < removed.size() && readable; ++i)
            readable = removed[i]->EntryOrdinal >= 0 &&
                       ReadCopy(document, removed[i]->EntryOrdinal, removedCopies[i]);
        if (!readable) {
            result.Reason = QCoreApplication::translate(
                "TCarryOver", "an entry of the group is written in a form that "
                              "cannot be changed safely");
            continue;
        }
        // Everything has been read by now, so a refused group leaves the document untouched.
        THistory history(keptCopy, removedCopies);
        history.Gather();
        document.EditTrack(keeper.EntryOrdinal,
                           keptCopy.Values.Edits(history.Set(), history.Remove()),
                           history.Update());
        CarryPlaylistPlaces(document, keeper.EntryOrdinal, removedCopies);
        result.CarriedOver = true;
    }
    return results;
}
