/*
 * Keeps a library file open and lets callers delete tracks, edit values and retarget playlist
 * items without rewriting it each time. Load reads the layout, which gives the byte ranges of
 * tracks and playlist items; changes are first only noted in pending lists. PendingChange turns
 * those into byte edits in file order, Write passes them to TAtomicRewrite, and Rebase moves the
 * remembered offsets to the new file. Writes come from a timer, Flush or the destructor, or from
 * Commit, which takes the changes back on failure. Later reads go through ReadRange, which refuses
 * a file changed since it was loaded.
 */
#include "library/LibraryDocument.h"

#include "library/ITunesAutomation.h"
#include "library/TrackDictValues.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include <atomic>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

namespace {

/// Reads of a file that changes while it is read, before it is refused.
constexpr int kLoadAttempts = 3;

/// Bytes read at a time for track properties: the entries that follow are
/// usually asked for next.
constexpr qint64 PropertiesBlock = 64 << 10;

/// Moves offsets of the file before a write to where they stand after it, for
/// offsets asked for in file order: one pass over the edits for all of them.
class TOffsetCursor {
public:
    explicit TOffsetCursor(const std::vector<TByteEdit>& edits) : edits_(edits) {}
    /// Where the byte at `at` stands now (bytes inserted at `at` come before it).
    qint64 Byte(qint64 at) {
        // Moves forward only: after a large offset, a smaller one would get the larger one's
        // shift. Callers that need to look ahead use a copy of the cursor.
        while (next_ < edits_.size() && edits_[next_].End <= at) {
            shift_ += static_cast<qint64>(edits_[next_].Bytes.size()) -
                      (edits_[next_].End - edits_[next_].Begin);
            ++next_;
        }
        return at + shift_;
    }
    /// Where a range now stands, edits inside it included.
    TByteRange Range(TByteRange range) {
        // The end is found through the range's last byte, so that bytes inserted right behind the
        // range stay outside it. With 3 bytes inserted at 20, [10, 20) stays as it is, [10, 21)
        // becomes [10, 24) and [20, 30) becomes [23, 33). The copy leaves this cursor at the start
        // of the range, ready for an offset inside it.
        const qint64 begin = Byte(range.Begin);
        TOffsetCursor end = *this;
        return {begin, range.End > range.Begin ? end.Byte(range.End - 1) + 1 : begin};
    }

private:
    // Held by reference, so the edits must outlive the cursor; they must be in file order and not
    // overlap.
    const std::vector<TByteEdit>& edits_;
    std::size_t next_ = 0;
    qint64 shift_ = 0;
};

// The counter is atomic, so that documents loaded on different threads get different numbers; the
// first is 1.
quint64 NextLoadID() {
    static std::atomic<quint64> last{0};
    return ++last;
}

} // namespace

// The path is made absolute at once, so that a later change of the working directory does not lead
// the rewrite to another file. Load throws when the file cannot be used, and no document exists
// then.
TLibraryDocument::TLibraryDocument(const QString& path, int rewriteDelayMs)
    : path_(QFileInfo(path).absoluteFilePath()), loadID_(NextLoadID()),
      rewriteDelayMs_(rewriteDelayMs) {
    Load();
}

TLibraryDocument::~TLibraryDocument() {
    // A timer belongs to the thread that made it: a document let go on another thread
    // (a library loaded again there) hands it back to be deleted, its call cut first.
    if (rewriteTimer_ && rewriteTimer_->thread() != QThread::currentThread()) {
        QObject::disconnect(rewriteTimer_.get(), nullptr, nullptr, nullptr);
        // Releasing also leaves rewriteTimer_ null, so that the Flush below does not try to stop a
        // timer of another thread.
        rewriteTimer_.release()->deleteLater();
    }
    // A rewrite that has just failed was reported already.
    if (!RewritePending() || !lastRewriteError_.isEmpty())
        return;
    try {
        // The last chance for changes still waiting for the timer. A destructor must not let the
        // exception out, so a failure is only logged.
        Flush();
    } catch (const EAutomationError& error) {
        qWarning("%s", qUtf8Printable(error.Message()));
    }
}

void TLibraryDocument::Load() {
    const QFileInfo info(path_);
    // Restoring from a backup would not help with these.
    if (!info.exists())
        ThrowLibraryLoadError(
            path_, QCoreApplication::translate("TLibraryDocument", "there is no such file"), false);
    if (info.isDir())
        ThrowLibraryLoadError(
            path_, QCoreApplication::translate("TLibraryDocument", "it is a folder, not a file"),
            false);
    if (!info.isFile())
        ThrowLibraryLoadError(
            path_, QCoreApplication::translate("TLibraryDocument", "it is not a regular file"),
            false);
    // The file stays open: its bytes are read from it again when they are needed,
    // and the open file keeps them even after the path has been replaced.
    file_.Reset(::open(QFile::encodeName(path_).constData(), O_RDONLY | O_CLOEXEC));
    // Track dates are converted with the zone as it is now.
    PrepareLocalTimeZone();
    // A file written in place while it is read holds a mix of two versions: it is read
    // again, and a file that keeps changing is refused.
    for (int attempt = 1;; ++attempt) {
        // Taken before the layout is read; the same stamp afterwards shows that the layout comes
        // from one version of the file.
        const std::optional<TFileIdentity> opened =
            file_.IsOpen() ? FileIdentityOf(file_.Get()) : std::nullopt;
        if (!opened)
            ThrowLibraryLoadError(
                path_, QCoreApplication::translate("TLibraryDocument", "it cannot be read (%1)")
                           .arg(QString::fromLocal8Bit(std::strerror(errno))));
        disk_ = *opened;
        layout_ = LoadLibraryLayout(path_, file_.Get(), Size());
        if (FileStampOf(file_.Get()) == disk_.Stamp)
            break;
        if (attempt == kLoadAttempts)
            ThrowLibraryLoadError(
                path_,
                QCoreApplication::translate("TLibraryDocument",
                                            "it kept changing while it was being read; try "
                                            "again once the program writing it is done"),
                false);
    }
    // The identity of the file opened, not of whatever the path names a moment later.
    rewrite_ = std::make_unique<TAtomicRewrite>(path_, disk_);
    layout_.Loaded->LoadID = loadID_;

    // One empty slot for each track, which Properties fills when the track is first asked for.
    properties_.resize(layout_.Tracks.size());
    liveTracks_ = static_cast<int>(layout_.Tracks.size());
}

std::shared_ptr<const TLoadedTracks> TLibraryDocument::LoadedTracks() const {
    // Callers get unpacked entries either way. Those not packed are the document's own object,
    // shared and not copied.
    if (layout_.Loaded && layout_.Loaded->IsPacked())
        return layout_.Loaded->Unpacked();
    return layout_.Loaded;
}

void TLibraryDocument::PackLoadedTracks() {
    if (layout_.Loaded)
        layout_.Loaded->Pack();
}

// Reads the whole file on the first call only and keeps the result. Rebase sets it to the hash
// worked out during the write, so a rewritten file need not be read again for it.
QByteArray TLibraryDocument::ContentHash() const {
    if (hash_.isEmpty())
        hash_ = ::ContentHash(
            Size(), [this](qint64 begin, qint64 end, char* out) { ReadRange(begin, end, out); });
    return hash_;
}

std::vector<int> TLibraryDocument::LiveOrdinals() const {
    std::vector<int> ordinals;
    ordinals.reserve(static_cast<size_t>(liveTracks_) + pendingTracks_.size());
    for (size_t i = 0; i < layout_.Tracks.size(); ++i) {
        // A pending track is still in the file and is listed until the rewrite has taken it out.
        // With 10 tracks and 2 deletions pending, liveTracks_ is 8 and 10 ordinals are returned,
        // which is why the reservation above adds the pending ones.
        if (!layout_.Tracks[i].Deleted || layout_.Tracks[i].Pending)
            ordinals.push_back(static_cast<int>(i));
    }
    return ordinals;
}

void TLibraryDocument::BuildOrdinalIndexes() const {
    // Built on first use: a search of the file never needs them.
    if (ordinalIndexesBuilt_)
        return;
    ordinalByTrackID_.reserve(layout_.Tracks.size());
    ordinalByPersistentID_.reserve(layout_.Tracks.size());
    for (size_t i = 0; i < layout_.Tracks.size(); ++i) {
        const int ordinal = static_cast<int>(i);
        // emplace keeps what is already there, so the first entry in file order wins when an ID
        // repeats. Deleted entries are only marked and keep their place, so the ordinals stay
        // valid after a rewrite.
        ordinalByTrackID_.emplace(layout_.Tracks[i].FileTrackID, ordinal);
        if (layout_.Tracks[i].HasPersistentID &&
            !ordinalByPersistentID_.emplace(layout_.Tracks[i].PersistentID, ordinal).second) {
            // Tells OrdinalByPersistentID that a later entry may have the same ID; without repeats
            // it is spared the search.
            persistentIDsRepeat_ = true;
        }
    }
    ordinalIndexesBuilt_ = true;
}

// Decodes a track on first use and keeps the result. The reference returned holds until a rewrite
// that edited this track, when Rebase empties the slot. Throws when the bytes cannot be read or
// decoded.
const TTrackProperties& TLibraryDocument::Properties(int ordinal) const {
    std::unique_ptr<TTrackProperties>& slot = properties_[static_cast<size_t>(ordinal)];
    if (!slot) {
        auto decoded = std::make_unique<TTrackProperties>();
        const TTrackEntry& entry = layout_.Tracks[static_cast<size_t>(ordinal)];
        const qint64 blockEnd = blockBegin_ + static_cast<qint64>(block_.size());
        // Reads only when the entry is not wholly in the block. An entry of 2,000 bytes at
        // 1,000,000 brings in [1,000,000, 1,065,536), or less at the end of the file, and the
        // entries after it are then served from memory. An entry larger than 64 KiB is still read
        // whole.
        if (entry.DictBegin < blockBegin_ || entry.Entry.End > blockEnd) {
            // Kept only once read whole, so that a failed read leaves nothing half read.
            const qint64 end =
                std::min(Size(), std::max(entry.Entry.End, entry.DictBegin + PropertiesBlock));
            std::string block(static_cast<size_t>(end - entry.DictBegin), '\0');
            ReadRange(entry.DictBegin, end, block.data());
            block_ = std::move(block);
            blockBegin_ = entry.DictBegin;
        }
        const std::string_view dict(block_.data() + (entry.DictBegin - blockBegin_),
                                    static_cast<size_t>(entry.Entry.End - entry.DictBegin));
        if (!DecodeTrackProperties(dict, *decoded)) {
            throw EAutomationError(QCoreApplication::translate(
                                       "TLibraryDocument", "Track %1 of the library cannot be read")
                                       .arg(entry.FileTrackID));
        }
        cutValues_ += decoded->CutValues();
        // Filled only after decoding has succeeded, so that a failed track is tried again at the
        // next call.
        slot = std::move(decoded);
    }
    return *slot;
}

// Finds deleted entries as well. DeleteTrack relies on that: it marks its entry first and looks it
// up afterwards. An unknown ID gives -1.
int TLibraryDocument::OrdinalByTrackID(qint64 trackID) const {
    BuildOrdinalIndexes();
    const auto found = ordinalByTrackID_.find(trackID);
    return found == ordinalByTrackID_.end() ? -1 : found->second;
}

// Passes over deleted entries, unlike the lookup by track ID. The index knows only the first entry
// with an ID, so once that one is deleted the later ones are searched: with the same ID at
// ordinals 3 and 8 and 3 deleted, the answer is 8.
int TLibraryDocument::OrdinalByPersistentID(quint64 persistentID) const {
    BuildOrdinalIndexes();
    const auto found = ordinalByPersistentID_.find(persistentID);
    if (found == ordinalByPersistentID_.end())
        return -1;
    if (!layout_.Tracks[static_cast<size_t>(found->second)].Deleted)
        return found->second;
    if (!persistentIDsRepeat_)
        return -1;
    for (size_t i = static_cast<size_t>(found->second) + 1; i < layout_.Tracks.size(); ++i) {
        if (!layout_.Tracks[i].Deleted && layout_.Tracks[i].HasPersistentID &&
            layout_.Tracks[i].PersistentID == persistentID)
            return static_cast<int>(i);
    }
    return -1;
}

// Maps each track ID to the places that name it, as playlist and item indexes. Those stay valid
// over a rewrite, where byte offsets would not. Items without a track ID are left out.
void TLibraryDocument::BuildReferenceIndex() {
    for (size_t p = 0; p < layout_.Playlists.size(); ++p) {
        const auto& items = layout_.Playlists[p].Items;
        for (size_t i = 0; i < items.size(); ++i) {
            if (items[i].HasTrackID)
                itemsByTrackID_[items[i].TrackID].emplace_back(static_cast<int>(p),
                                                               static_cast<int>(i));
        }
    }
    referenceIndexBuilt_ = true;
}

// Only marks the entry and its playlist items; their bytes leave the file at the next write, and
// until then Revert can bring them back. A second deletion of the same entry throws before
// anything is changed.
void TLibraryDocument::DeleteTrack(int ordinal) {
    TTrackEntry& entry = layout_.Tracks[static_cast<size_t>(ordinal)];
    if (entry.Deleted) {
        throw EAutomationError(
            QCoreApplication::translate("TLibraryDocument",
                                        "Track %1 has already been deleted from the library")
                .arg(entry.FileTrackID));
    }
    if (!referenceIndexBuilt_)
        BuildReferenceIndex();
    entry.Deleted = true;
    entry.Pending = true;
    pendingTracks_.push_back(ordinal);
    --liveTracks_;
    ++generation_;
    // Playlist items name tracks by their key; they belong to the first entry with it.
    if (OrdinalByTrackID(entry.FileTrackID) == ordinal) {
        const auto found = itemsByTrackID_.find(entry.FileTrackID);
        if (found != itemsByTrackID_.end()) {
            for (const auto& [playlist, index] : found->second) {
                TPlaylistItem& item = layout_.Playlists[static_cast<size_t>(playlist)]
                                          .Items[static_cast<size_t>(index)];
                // Listed twice, an item would give two edits over the same bytes.
                if (item.Deleted)
                    continue;
                item.Deleted = true;
                item.Pending = true;
                pendingItems_.emplace_back(playlist, index);
            }
        }
    }
    // Between BeginChange and EndChange the caller decides when to write, so no timer is started.
    if (!InChange())
        ScheduleRewrite();
}

// Items marked deleted are included, since RetargetItem can still keep them for another track. An
// ID that nothing names gives an empty list.
std::vector<std::pair<int, int>> TLibraryDocument::ItemsOfTrack(qint64 trackID) {
    if (!referenceIndexBuilt_)
        BuildReferenceIndex();
    std::vector<std::pair<int, int>> items;
    const auto found = itemsByTrackID_.find(trackID);
    if (found == itemsByTrackID_.end())
        return items;
    for (const auto& [playlist, index] : found->second) {
        // An item kept for another track since names that one.
        if (layout_.Playlists[static_cast<size_t>(playlist)]
                .Items[static_cast<size_t>(index)]
                .TrackID == trackID)
            items.emplace_back(playlist, index);
    }
    return items;
}

std::string TLibraryDocument::Bytes(qint64 begin, qint64 end) const {
    std::string bytes(static_cast<size_t>(end - begin), '\0');
    ReadRange(begin, end, bytes.data());
    return bytes;
}

void TLibraryDocument::EditTrack(int ordinal, const std::vector<TByteEdit>& edits,
                                 const THistoryUpdate& update) {
    if (edits.empty())
        return;
    // The edits count in the file as it stands now and must not overlap others that are pending,
    // as one pass applies them all. `update` is the same change for the loaded entries, and Rebase
    // applies it only once the file is written.
    pendingValues_.push_back({ordinal, edits, update});
    if (!InChange())
        ScheduleRewrite();
}

// Makes an item name another track by replacing just the text of its number, leaving the rest of
// the item's bytes alone. When that number cannot be located, it throws before changing anything.
void TLibraryDocument::RetargetItem(int playlist, int index, qint64 trackID) {
    TPlaylistItem& item =
        layout_.Playlists[static_cast<size_t>(playlist)].Items[static_cast<size_t>(index)];
    const std::optional<TByteRange> number =
        ItemTrackIDText(Bytes(item.Range().Begin, item.Range().End), item.Begin);
    if (!number) {
        throw EAutomationError(
            QCoreApplication::translate("TLibraryDocument",
                                        "An item of the playlist \"%1\" cannot be changed safely")
                .arg(layout_.Playlists[static_cast<size_t>(playlist)].Name));
    }
    // Takes back a pending deletion of this item. Its place in pendingItems_ remains, and
    // PendingChange skips it because Deleted is now false.
    item.Deleted = false;
    item.Pending = false;
    // The item's own TrackID is left for Rebase to change, so that it agrees with the file until
    // the write has succeeded.
    pendingRetargets_.push_back(
        {playlist, index, {number->Begin, number->End, std::to_string(trackID)}, trackID});
    if (!InChange())
        ScheduleRewrite();
}

void TLibraryDocument::ScheduleRewrite() {
    // Without an event loop the rewrite waits for Flush or the end of the server.
    if (QCoreApplication::instance() == nullptr)
        return;
    if (!rewriteTimer_) {
        rewriteTimer_ = std::make_unique<QTimer>();
        rewriteTimer_->setSingleShot(true);
        QObject::connect(rewriteTimer_.get(), &QTimer::timeout, [this] {
            // Things may have moved on since the timer was started: the changes may be written
            // already, or a change may have begun whose owner does the writing.
            if (!RewritePending() || InChange())
                return;
            try {
                Flush();
            } catch (const EAutomationError& error) {
                // No exception may cross the event loop; the rewrite stays pending.
                qWarning("%s", qUtf8Printable(error.Message()));
            }
        });
    }
    // Starting a running timer begins its wait again, so a run of changes is written once, after
    // the last. With a delay of 500 ms, changes at 0 and 400 ms are written at about 900 ms.
    rewriteTimer_->start(std::max(0, rewriteDelayMs_));
}

void TLibraryDocument::CheckUnchanged() const {
    // Looks at the open file and so notices writing in place. Which file the path names is
    // compared by TAtomicRewrite, before it writes and before it renames.
    if (FileStampOf(file_.Get()) != disk_.Stamp) {
        throw EAutomationError(
            QCoreApplication::translate(
                "TLibraryDocument",
                "The library file %1 was changed by another program since it was "
                "loaded; open the library again")
                .arg(QuotedPath(path_)));
    }
}

void TLibraryDocument::ReadRange(qint64 begin, qint64 end, char* out) const {
    // An empty range is allowed, even at the very end of the file; it reads nothing but still
    // checks that the file is unchanged.
    if (begin < 0 || end > Size() || begin > end)
        throw EAutomationError(
            QCoreApplication::translate("TLibraryDocument",
                                        "The library file %1 cannot be read: no bytes "
                                        "%2 to %3")
                .arg(QuotedPath(path_))
                .arg(begin)
                .arg(end));
    while (begin < end) {
        // pread may give fewer bytes than asked for; the loop then goes on from where it stopped.
        // It takes its own offset, so no shared file position is moved.
        const ssize_t got = ::pread(file_.Get(), out, static_cast<size_t>(end - begin), begin);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            // A file cut short by another program reads as changed.
            CheckUnchanged();
            throw EAutomationError(
                QCoreApplication::translate("TLibraryDocument",
                                            "The library file %1 cannot be read: %2")
                    .arg(QuotedPath(path_),
                         QString::fromLocal8Bit(std::strerror(got < 0 ? errno : EIO))));
        }
        begin += got;
        out += got;
    }
    // Checked after reading, so that what was read is the file as loaded.
    CheckUnchanged();
}

// Turns the four pending lists into edits of the file as it now stands, each with its origin so
// that beforeWrite can tell them apart. The lists stay untouched, so it may be called repeatedly
// before a write.
std::vector<TDocumentEdit> TLibraryDocument::PendingChange() const {
    std::vector<TDocumentEdit> edits;
    // Reads the bytes around each range through one small window.
    std::string window;
    qint64 windowBegin = 0;
    const auto byteAt = [&](qint64 at) {
        if (window.empty() || at < windowBegin ||
            at >= windowBegin + static_cast<qint64>(window.size())) {
            constexpr qint64 WindowSize = 4096;
            // Windows start at multiples of 4096: byte 10,000 loads [8192, 12288), cut short at
            // the end of the file. The few steps WholeLines takes to either side then seldom need
            // another read.
            windowBegin = at - at % WindowSize;
            window.resize(
                static_cast<size_t>(std::min(Size(), windowBegin + WindowSize) - windowBegin));
            ReadRange(windowBegin, windowBegin + static_cast<qint64>(window.size()), window.data());
        }
        return window[static_cast<size_t>(at - windowBegin)];
    };
    for (const int ordinal : pendingTracks_) {
        const TByteRange lines =
            WholeLines(Size(), layout_.Tracks[static_cast<size_t>(ordinal)].Entry, byteAt);
        edits.push_back({{lines.Begin, lines.End, {}}, TDocumentEdit::TOrigin::Entry, ordinal});
    }
    for (const auto& [playlist, index] : pendingItems_) {
        const TPlaylistItem& item =
            layout_.Playlists[static_cast<size_t>(playlist)].Items[static_cast<size_t>(index)];
        // Kept for another track instead.
        if (!item.Deleted)
            continue;
        const TByteRange lines = WholeLines(Size(), item.Range(), byteAt);
        edits.push_back(
            {{lines.Begin, lines.End, {}}, TDocumentEdit::TOrigin::Item, -1, playlist, index});
    }
    for (const TPendingValues& values : pendingValues_) {
        for (const TByteEdit& edit : values.Edits)
            edits.push_back({edit, TDocumentEdit::TOrigin::Value, values.Ordinal});
    }
    for (const TPendingRetarget& retarget : pendingRetargets_)
        edits.push_back({retarget.Edit, TDocumentEdit::TOrigin::Retarget, -1, retarget.Playlist,
                         retarget.Item});
    // The splice and the offset cursors pass over the edits once, from front to back. At the same
    // start the shorter edit goes first: an insertion at 50 must precede a removal of [50, 80), or
    // the splice would fall back to 50 and copy the removed bytes after all.
    std::sort(edits.begin(), edits.end(), [](const TDocumentEdit& a, const TDocumentEdit& b) {
        return a.Edit.Begin < b.Edit.Begin ||
               (a.Edit.Begin == b.Edit.Begin && a.Edit.End < b.Edit.End);
    });
    return edits;
}

std::vector<TByteEdit> TLibraryDocument::PendingEdits() const {
    std::vector<TByteEdit> edits;
    for (TDocumentEdit& edit : PendingChange())
        edits.push_back(std::move(edit.Edit));
    return edits;
}

// Builds in memory what a write would put on disk, splicing as WriteAtomically does, and leaves
// file and pending lists alone. It holds the whole content at once.
QByteArray TLibraryDocument::RewrittenBytes() const {
    QByteArray out;
    out.reserve(Size());
    qint64 from = 0;
    const auto append = [&](qint64 begin, qint64 end) {
        const qsizetype at = out.size();
        out.resize(at + (end - begin));
        ReadRange(begin, end, out.data() + at);
    };
    for (const TByteEdit& edit : PendingEdits()) {
        append(from, edit.Begin);
        out.append(edit.Bytes.data(), static_cast<qsizetype>(edit.Bytes.size()));
        from = edit.End;
    }
    append(from, Size());
    return out;
}

void TLibraryDocument::BeginChange(int lockTimeoutMs, const std::function<bool()>& cancelled) {
    // A second call keeps the first lock and callback, and a single EndChange ends the change
    // however often it was begun.
    if (InChange())
        return;
    auto lock = std::make_unique<TFileLock>(path_, lockTimeoutMs, cancelled);
    // Checked only with the lock in hand, because the file may have been rewritten while we
    // waited. On a throw the local lock is released and no change has begun.
    if (!IsCurrent()) {
        throw ELibraryChanged(QCoreApplication::translate(
                                  "TLibraryDocument",
                                  "The library file %1 was changed by another program since it was "
                                  "loaded")
                                  .arg(QuotedPath(path_)));
    }
    changeLock_ = std::move(lock);
    changeCallback_ = cancelled;
}

// Neither writes nor undoes anything: what is pending stays pending, so Commit or Revert has to
// come first.
void TLibraryDocument::EndChange() {
    changeLock_.reset();
    changeCallback_ = nullptr;
}

// Makes the function given to BeginChange serve during writes as well. Its answer is dropped
// there, so only an exception from it would stop a write.
std::function<void()> TLibraryDocument::WhileWriting() const {
    if (!InChange() || !changeCallback_)
        return {};
    // A copy: what the call pumps cannot end the function while it runs.
    return [callback = changeCallback_] { callback(); };
}

// Writes at once, and takes every pending change back when the write throws, so that the document
// agrees with the file again. Flush, by contrast, keeps the changes for another try.
void TLibraryDocument::Commit(
    const std::function<void(const std::vector<TDocumentEdit>&)>& beforeWrite) {
    if (!RewritePending())
        return;
    try {
        Write(beforeWrite);
    } catch (...) {
        Revert();
        throw;
    }
}

// Undoes what has not been written. Deletions have marks and a count to restore; values and
// retargets live only in their lists until Rebase, so clearing those is enough.
void TLibraryDocument::Revert() {
    for (const int ordinal : pendingTracks_) {
        TTrackEntry& entry = layout_.Tracks[static_cast<size_t>(ordinal)];
        entry.Deleted = false;
        entry.Pending = false;
        ++liveTracks_;
    }
    for (const auto& [playlist, index] : pendingItems_) {
        TPlaylistItem& item =
            layout_.Playlists[static_cast<size_t>(playlist)].Items[static_cast<size_t>(index)];
        item.Deleted = false;
        item.Pending = false;
    }
    // Raised again and not set back, so that the number seen during the deletion does not also
    // stand for the restored tracks.
    if (!pendingTracks_.empty())
        ++generation_;
    pendingTracks_.clear();
    pendingItems_.clear();
    pendingValues_.clear();
    pendingRetargets_.clear();
    if (rewriteTimer_)
        rewriteTimer_->stop();
}

void TLibraryDocument::WriteEdits(const std::vector<TByteEdit>& edits,
                                  const std::function<void()>& beforeRename) {
    // These edits bypass the layout, whose offsets are not moved afterwards. Anything pending
    // would be left with offsets into the old file, so nothing may be pending, and the lock must
    // be held.
    if (!InChange() || RewritePending())
        throw EAutomationError(QCoreApplication::translate(
            "TLibraryDocument", "The library file cannot be changed now"));
    try {
        rewrite_->Write(
            Size(), [this](qint64 begin, qint64 end, char* out) { ReadRange(begin, end, out); },
            edits, beforeRename, WhileWriting());
    } catch (const EAutomationError& error) {
        throw EAutomationError(QCoreApplication::translate(
                                   "TLibraryDocument", "The library file %1 was not updated: %2.")
                                   .arg(QuotedPath(path_), error.Message()));
    }
    ++rewriteCount_;
    // The file is no longer the one loaded: the next look at it loads it again.
    stale_ = true;
}

void TLibraryDocument::Flush() {
    if (!RewritePending())
        return;
    std::unique_ptr<TFileLock> lock;
    try {
        // Within a change the lock is already ours, and asking flock for it through a second open
        // file would be refused even in the same process. Otherwise it is held to the end of this
        // call; the timeout of 0 keeps the event loop from waiting for another program.
        if (!InChange())
            lock = std::make_unique<TFileLock>(path_, 0);
    } catch (const EAutomationError& error) {
        // Remembered as well as thrown: the destructor makes no further try when the last one
        // failed.
        lastRewriteError_ = QCoreApplication::translate("TLibraryDocument",
                                                        "The library file %1 was not updated: %2.")
                                .arg(QuotedPath(path_), error.Message());
        throw EAutomationError(lastRewriteError_);
    }
    Write({});
}

void TLibraryDocument::Write(
    const std::function<void(const std::vector<TDocumentEdit>&)>& beforeWrite) {
    // This write takes everything that is pending, so a timer still running has nothing left to
    // do.
    if (rewriteTimer_)
        rewriteTimer_->stop();
    const std::vector<TDocumentEdit> change = PendingChange();
    std::vector<TByteEdit> edits;
    edits.reserve(change.size());
    for (const TDocumentEdit& edit : change)
        edits.push_back(edit.Edit);
    TFileDescriptor written;
    try {
        // Sees exactly the edits about to be written, while the file is still untouched. An
        // EAutomationError from it is reported like a failed write.
        if (beforeWrite)
            beforeWrite(change);
        written = rewrite_->Write(
            Size(), [this](qint64 begin, qint64 end, char* out) { ReadRange(begin, end, out); },
            edits, {}, WhileWriting());
    } catch (const EAutomationError& error) {
        lastRewriteError_ = QCoreApplication::translate("TLibraryDocument",
                                                        "The library file %1 was not updated: %2.")
                                .arg(QuotedPath(path_), error.Message());
        throw EAutomationError(lastRewriteError_);
    }
    lastRewriteError_.clear();
    ++rewriteCount_;
    // Only after the rename has succeeded: until then the offsets must fit the old file, which
    // ReadRange is still reading.
    Rebase(std::move(written), edits);
}

// Moves the document over to the file just written without parsing it again: first the offsets,
// then the loaded entries and item IDs, and last the descriptor, identity and hash. `edits` must
// be the ones that were written, in file order.
void TLibraryDocument::Rebase(TFileDescriptor file, const std::vector<TByteEdit>& edits) {
    TOffsetCursor tracks(edits);
    for (TTrackEntry& entry : layout_.Tracks) {
        // Its bytes are no longer in the file, so its range keeps the old offsets and must not be
        // read again.
        if (entry.Deleted)
            continue;
        const qint64 dictBegin = entry.DictBegin;
        entry.Entry = tracks.Range(entry.Entry);
        // The dictionary starts inside the entry, so it is sought from the entry's start, where
        // Range left the cursor.
        TOffsetCursor inside = tracks;
        entry.DictBegin = inside.Byte(dictBegin);
    }
    for (TFilePlaylist& playlist : layout_.Playlists) {
        // Each playlist gets a new cursor, because a cursor cannot go back; within a playlist the
        // items have to be in file order.
        TOffsetCursor items(edits);
        for (TPlaylistItem& item : playlist.Items) {
            if (!item.Deleted)
                item.SetRange(items.Range(item.Range()));
        }
    }
    const std::size_t loadedEntries = layout_.Loaded ? layout_.Loaded->EntryCount() : 0;
    std::vector<std::size_t> deletedEntries;
    for (const int ordinal : pendingTracks_) {
        layout_.Tracks[static_cast<size_t>(ordinal)].Pending = false;
        // Loaded entries are addressed by ordinal; a track beyond their count has none to update.
        if (static_cast<size_t>(ordinal) < loadedEntries)
            deletedEntries.push_back(static_cast<size_t>(ordinal));
    }
    if (!deletedEntries.empty()) {
        // Tracks may be deleted in any order, and ChangeTracks is given the ordinals ascending.
        std::sort(deletedEntries.begin(), deletedEntries.end());
        layout_.Loaded->ChangeTracks(
            deletedEntries, [](std::size_t, TLoadedTrack& entry) { entry.Deleted = true; });
    }
    for (const auto& [playlist, index] : pendingItems_)
        layout_.Playlists[static_cast<size_t>(playlist)].Items[static_cast<size_t>(index)].Pending =
            false;
    for (const TPendingRetarget& retarget : pendingRetargets_) {
        layout_.Playlists[static_cast<size_t>(retarget.Playlist)]
            .Items[static_cast<size_t>(retarget.Item)]
            .TrackID = retarget.TrackID;
        // The item is still listed under its former ID too; ItemsOfTrack leaves it out there by
        // comparing TrackID.
        itemsByTrackID_[retarget.TrackID].emplace_back(retarget.Playlist, retarget.Item);
    }
    // The kept values take the history carried over, entry by entry in file order.
    std::vector<const TPendingValues*> updates;
    for (const TPendingValues& values : pendingValues_) {
        // Read again from the new file when next asked for.
        properties_[static_cast<size_t>(values.Ordinal)].reset();
        if (static_cast<size_t>(values.Ordinal) < loadedEntries)
            updates.push_back(&values);
    }
    // Stable, so that several edits of one track stay in the order in which they were made.
    std::stable_sort(
        updates.begin(), updates.end(),
        [](const TPendingValues* a, const TPendingValues* b) { return a->Ordinal < b->Ordinal; });
    std::vector<std::size_t> updated;
    for (const TPendingValues* values : updates)
        updated.push_back(static_cast<size_t>(values->Ordinal));
    if (!updated.empty())
        layout_.Loaded->ChangeTracks(updated, [&](std::size_t i, TLoadedTrack& loaded) {
            // `i` is a place in `updated`, which runs parallel to `updates`; it is not the track's
            // ordinal.
            const THistoryUpdate& update = updates[i]->Update;
            // Only values the edit carries are set; the others stay as loaded.
            if (update.PlayCount)
                loaded.PlayCount = *update.PlayCount;
            if (update.Rating)
                loaded.Rating = *update.Rating;
            if (update.DateAddedUtc) {
                loaded.DateAddedUtc = *update.DateAddedUtc;
                loaded.HasDateAdded = true;
            }
        });
    pendingTracks_.clear();
    pendingItems_.clear();
    pendingValues_.clear();
    pendingRetargets_.clear();

    // Descriptor and identity must change together: ReadRange compares the stamp of the one with
    // the other, and would refuse every read if they belonged to different files.
    file_ = std::move(file);
    disk_ = rewrite_->Disk();
    hash_ = rewrite_->WrittenHash();
    if (layout_.Loaded)
        layout_.Loaded->File = disk_;
    // The block holds old bytes at old offsets. Emptied, it makes Properties read from the new
    // file.
    block_.clear();
    blockBegin_ = 0;
    ++generation_;
}
