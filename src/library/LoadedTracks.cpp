/*
 * Gathers the values of a library file's track entries in compact storage and keeps that storage
 * compressed with zlib between uses. A loader begins an entry with BeginTrack and feeds it through
 * TakeValue; strings go into shared buffers, and the entry holds only 32-bit offsets and sizes
 * into them. Pack swaps entries and texts for compressed pieces, after which reads go through
 * ForEachEntry, ChangeTracks or a copy from Unpacked. Locations are never packed and are shared by
 * pointer with the copies. Usable turns false once the values can no longer stand in for a parse
 * of the file.
 */
#include "library/LoadedTracks.h"

#include "util/RunParallel.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>

#include <zlib.h>

namespace {

// Fast over strong: a search unpacks them again each time.
constexpr int kPackLevel = 1;
// Pack and Unpacked both cut the texts at multiples of this size, so they must agree on it: 600 KB
// of texts make pieces of 256, 256 and 88 KB.
constexpr std::size_t kTextPiece = 256 * 1024;

// Unpacking writes raw bytes over constructed entries, so an entry may hold offsets and numbers
// but no member that owns memory, such as a QString.
static_assert(std::is_trivially_copyable_v<TLoadedTrack>, "entries are packed as bytes");

// zlib straight into the buffers: a search's copy is allocated by its own thread and
// filled by others, which then allocate nothing that would stay in their heaps.
QByteArray PackBytes(const void* data, std::size_t size) {
    // compressBound gives the worst case, so compress2 cannot run out of room even for data that
    // does not shrink; only the bytes used are copied into the result.
    std::vector<Bytef> room(compressBound(static_cast<uLong>(size)));
    uLongf length = static_cast<uLongf>(room.size());
    // A zlib failure is thrown as bad_alloc because that is the one exception Pack, Unpacked and
    // ChangeTracks catch and recover from.
    if (compress2(room.data(), &length, static_cast<const Bytef*>(data), static_cast<uLong>(size),
                  kPackLevel) != Z_OK)
        throw std::bad_alloc();
    return QByteArray(reinterpret_cast<const char*>(room.data()), static_cast<qsizetype>(length));
}

/// Unpacks `packed` into `out`, which must take exactly `size` bytes.
void UnpackBytes(const QByteArray& packed, void* out, std::size_t size) {
    // `length` goes in as the room available and comes out as the bytes written. A short result is
    // refused too, since the rest of `out` would keep its old contents.
    uLongf length = static_cast<uLongf>(size);
    if (uncompress(static_cast<Bytef*>(out), &length,
                   reinterpret_cast<const Bytef*>(packed.constData()),
                   static_cast<uLong>(packed.size())) != Z_OK ||
        length != size)
        throw std::bad_alloc();
}

/// How many of `total` entries block `block` holds.
std::size_t EntriesInBlock(std::size_t total, std::size_t block) {
    constexpr std::size_t size = TLoadedTrackList::BlockSize;
    // The last block may be partly filled: of 5000 entries, blocks 0 and 1 hold 2048 each and
    // block 2 holds 904. The block must begin below `total`, or the subtraction wraps around.
    return std::min(size, total - block * size);
}

/// Calls onBlock(block, bytes) for each block of `entries` entries and
/// onText(piece, begin, bytes) for each piece of `textBytes` bytes of texts, every
/// piece packed or unpacked on its own: a million entries take seconds on one core,
/// so a few share them.
template <typename TOnBlock, typename TOnText>
void ForEveryPiece(std::size_t entries, std::size_t textBytes, const TOnBlock& onBlock,
                   const TOnText& onText) {
    // Rounded up so that a partly filled last block counts: 5000 entries give 3 blocks, no entries
    // give none.
    const std::size_t blocks =
        (entries + TLoadedTrackList::BlockSize - 1) / TLoadedTrackList::BlockSize;
    const std::size_t pieces = blocks + (textBytes + kTextPiece - 1) / kTextPiece;
    // One worker for each eight pieces, up to WorkerThreads(): 40 pieces ask for 5 workers, and
    // fewer than 16 pieces get a single one.
    const std::size_t workers =
        std::min<std::size_t>(WorkerThreads(), std::max<std::size_t>(pieces / 8, 1));
    RunParallel(pieces, workers, 1, [&](std::size_t i, std::size_t) {
        // Indexes below `blocks` are entry blocks and the rest are text pieces: with 3 blocks,
        // index 4 is text piece 1, which begins at byte 262144. The callbacks may run at the same
        // time, so each must write only to its own piece.
        if (i < blocks) {
            onBlock(i, EntriesInBlock(entries, i) * sizeof(TLoadedTrack));
            return;
        }
        const std::size_t begin = (i - blocks) * kTextPiece;
        onText(i - blocks, begin, std::min(kTextPiece, textBytes - begin));
    });
}

} // namespace

bool TLoadedTracks::IsFileAsLoaded(const QString& path) const {
    // The cheap checks come first, so the file's identity is looked up only for usable values and
    // an equal path. Paths are compared as text: another spelling of the same file does not match.
    return Usable && path == Path && FileIdentityOf(path) == File;
}

// These are estimates only, and the buffers still grow on demand. For 100 MB of texts, 20 MB are
// set aside for texts_ and about 26.7 MB for the location names.
void TLoadedTracks::Reserve(std::size_t tracks, std::size_t textBytes) {
    Tracks.reserve(tracks);
    // Locations are most of an entry's texts; names, artists, albums and kinds the rest.
    const std::size_t bytes = std::min<std::size_t>(textBytes, std::numeric_limits<quint32>::max());
    texts_.reserve(bytes / 5);
    // A location's name is about a third of it; its folder is shared.
    locations_->Names.reserve((bytes - bytes / 5) / 3);
}

void TLoadedTrackList::emplace_back() {
    // A block is added when the existing ones are full, at sizes 0, 2048, 4096 and so on. Growth
    // moves only the block pointers, so references to earlier entries stay valid.
    if (size_ % BlockSize == 0)
        blocks_.push_back(std::make_unique<TLoadedTrack[]>(BlockSize));
    ++size_;
}

void TLoadedTrackList::ReleaseBefore(std::size_t end) {
    // A block goes only when its last entry lies before `end`: with 5000, blocks 0 and 1 are freed
    // and block 2 stays. Freed blocks keep their null places, so later indexes and size() do not
    // change.
    for (std::size_t block = 0; block < blocks_.size() && (block + 1) * BlockSize <= end; ++block)
        blocks_[block].reset();
}

void TLoadedTracks::ReleaseAllButLocations() {
    Tracks = TLoadedTrackList();
    std::vector<std::string>().swap(FaultTexts);
    std::string().swap(texts_);
    // No location is added any more.
    std::unordered_map<std::string_view, quint32>().swap(folderIndex_);
    // These are ranges of texts_. Left set, they would make Store compare against a range that the
    // emptied text no longer has.
    lastArtist_ = lastAlbum_ = lastKind_ = {};
}

void TLoadedTracks::Pack() {
    if (packed_)
        return;
    // Everything is compressed into a separate object before anything is freed, so running out of
    // memory leaves the values unpacked and whole.
    auto packed = std::make_unique<TPackedValues>();
    try {
        packed->Tracks = Tracks.size();
        // Sized before the workers begin: each assigns its own element without a lock, which holds
        // only while the vectors do not grow.
        packed->Blocks.resize(Tracks.blocks_.size());
        packed->TextBytes = texts_.size();
        packed->Texts.resize((texts_.size() + kTextPiece - 1) / kTextPiece);
        ForEveryPiece(
            Tracks.size(), texts_.size(),
            [&](std::size_t block, std::size_t bytes) {
                packed->Blocks[block] = PackBytes(Tracks.blocks_[block].get(), bytes);
            },
            [&](std::size_t piece, std::size_t begin, std::size_t bytes) {
                packed->Texts[piece] = PackBytes(texts_.data() + begin, bytes);
            });
    } catch (const std::bad_alloc&) {
        // Kept as they are, then.
        return;
    }
    // Only the packed copy from here on; the refused values' texts are kept as they are.
    std::vector<std::string> faultTexts = std::move(FaultTexts);
    // This call empties FaultTexts as well, hence the move out before it and back after it. The
    // FaultText indexes inside the packed entries stay valid that way.
    ReleaseAllButLocations();
    FaultTexts = std::move(faultTexts);
    packed_ = std::move(packed);
}

std::size_t TLoadedTracks::EntryCount() const {
    return packed_ ? packed_->Tracks : Tracks.size();
}

std::shared_ptr<TLoadedTracks> TLoadedTracks::Unpacked() const {
    if (!packed_)
        return nullptr;
    try {
        auto copy = std::make_shared<TLoadedTracks>();
        copy->Path = Path;
        copy->File = File;
        copy->LoadID = LoadID;
        copy->Usable = Usable;
        copy->FaultTexts = FaultTexts;
        copy->locations_ = locations_;
        // Allocated here, on the search's thread, and only filled by the others.
        copy->Tracks.reserve(packed_->Tracks);
        // Each block gets its full 2048 entries, the last one too; entries past the count keep
        // their default values.
        for (std::size_t block = 0; block < packed_->Blocks.size(); ++block)
            copy->Tracks.blocks_.push_back(
                std::make_unique<TLoadedTrack[]>(TLoadedTrackList::BlockSize));
        // The blocks were added without emplace_back, so the count is set by hand. texts_ then
        // gets its final size, because the workers write through data() and it must not be
        // reallocated under them.
        copy->Tracks.size_ = packed_->Tracks;
        copy->texts_.resize(packed_->TextBytes);
        ForEveryPiece(
            packed_->Tracks, packed_->TextBytes,
            [&](std::size_t block, std::size_t bytes) {
                UnpackBytes(packed_->Blocks[block], copy->Tracks.blocks_[block].get(), bytes);
            },
            [&](std::size_t piece, std::size_t begin, std::size_t bytes) {
                UnpackBytes(packed_->Texts[piece], copy->texts_.data() + begin, bytes);
            });
        return copy;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void TLoadedTracks::UnpackBlock(std::size_t block, std::vector<TLoadedTrack>& entries) const {
    // The buffer's size decides how many bytes UnpackBytes expects, so it must be set first; the
    // caller's buffer is reused from block to block.
    entries.resize(EntriesInBlock(packed_->Tracks, block));
    UnpackBytes(packed_->Blocks[block], entries.data(), entries.size() * sizeof(TLoadedTrack));
}

void TLoadedTracks::ForEachEntry(
    const std::function<void(std::size_t, const TLoadedTrack&)>& visit) const {
    if (!packed_) {
        for (std::size_t i = 0; i < Tracks.size(); ++i)
            visit(i, Tracks[i]);
        return;
    }
    // One buffer serves all blocks, so the reference given to `visit` holds only during that call.
    // While packed, Text() has nothing to read from, but an entry's location can still be looked
    // up.
    std::vector<TLoadedTrack> entries;
    for (std::size_t block = 0; block < packed_->Blocks.size(); ++block) {
        UnpackBlock(block, entries);
        for (std::size_t i = 0; i < entries.size(); ++i)
            visit(block * TLoadedTrackList::BlockSize + i, entries[i]);
    }
}

void TLoadedTracks::ChangeTracks(const std::vector<std::size_t>& ordinals,
                                 const std::function<void(std::size_t, TLoadedTrack&)>& change) {
    if (!packed_) {
        for (std::size_t i = 0; i < ordinals.size(); ++i)
            change(i, Tracks[ordinals[i]]);
        return;
    }
    constexpr std::size_t blockSize = TLoadedTrackList::BlockSize;
    try {
        std::vector<TLoadedTrack> entries;
        // Ascending ordinals keep those of one block together. For 5, 2000 and 2050, block 0 is
        // unpacked once and changed at entries 5 and 2000, then block 1 at entry 2. The callback
        // gets the position in `ordinals`, not the ordinal.
        for (std::size_t i = 0; i < ordinals.size();) {
            const std::size_t block = ordinals[i] / blockSize;
            UnpackBlock(block, entries);
            for (; i < ordinals.size() && ordinals[i] / blockSize == block; ++i)
                change(i, entries[ordinals[i] % blockSize]);
            // A changed block may pack to another length, which moves no other block, as each is
            // an array of its own.
            packed_->Blocks[block] =
                PackBytes(entries.data(), entries.size() * sizeof(TLoadedTrack));
        }
    } catch (const std::bad_alloc&) {
        // Values that missed a change must not be searched: the file is parsed instead.
        Usable = false;
    }
}

// Must come before an entry's TakeValue and Refuse calls, which work on the last entry.
void TLoadedTracks::BeginTrack() {
    Tracks.emplace_back();
}

// Returns the range in `last` when it already holds this text, so consecutive tracks by one artist
// store the name once. Callers that pass a fresh `last` get a new copy for any text that is not
// empty.
TLoadedText TLoadedTracks::Store(std::string& texts, std::string_view text, TLoadedText& last) {
    if (last.Size == text.size() && std::string_view(texts).substr(last.Begin, last.Size) == text)
        return last;
    // Offsets are 32 bits; texts beyond them are left to the reading path's own parse.
    if (texts.size() + text.size() > std::numeric_limits<quint32>::max()) {
        Usable = false;
        return {};
    }
    last = {static_cast<quint32>(texts.size()), static_cast<quint32>(text.size())};
    texts.append(text);
    return last;
}

TLoadedLocation TLoadedTracks::StoreLocation(std::string_view location) {
    const std::size_t slash = location.rfind('/');
    const std::size_t cut = slash == std::string_view::npos ? 0 : slash + 1;
    const std::string_view folder = location.substr(0, cut);
    std::deque<std::string>& folders = locations_->Folders;
    if (folder != folders[lastFolder_]) {
        const auto found = folderIndex_.find(folder);
        if (found != folderIndex_.end()) {
            lastFolder_ = found->second;
        } else {
            lastFolder_ = static_cast<quint32>(folders.size());
            // The index's keys are views of these strings. Adding to the end of a deque leaves its
            // elements where they are; a vector would move them and break the keys.
            folders.emplace_back(folder);
            // The key must view the stored copy, since `folder` looks into the caller's text,
            // which may be gone after the call.
            folderIndex_.emplace(folders.back(), lastFolder_);
        }
    }
    TLoadedText unshared;
    return {lastFolder_, Store(locations_->Names, location.substr(cut), unshared)};
}

void TLoadedTracks::Refuse(TTrackKey key, TValueFault fault, std::string_view text) {
    TLoadedTrack& track = Tracks.back();
    if (track.Fault != TValueFault::None)
        return;
    track.Fault = fault;
    track.FaultKey = key;
    // Taken before the text is added, so the size is the index the new text will have.
    track.FaultText = static_cast<quint32>(FaultTexts.size());
    FaultTexts.emplace_back(text);
}

// A repeated key overwrites the entry's field, but a replaced text stays in its buffer, as the
// buffers only grow.
void TLoadedTracks::TakeValue(TTrackKey key, std::string_view text) {
    TLoadedTrack& track = Tracks.back();
    text = TrimControl(text);
    if (track.Fault != TValueFault::None || key == TTrackKey::None || text.empty())
        return;
    // The field's type sets the range: 3000000000 fits the 64-bit Size but is refused as a
    // BitRate, which has 32 bits.
    const auto number = [&](auto& field) {
        if (!ParsePlistDecimal(text, field))
            Refuse(key, TValueFault::NotANumber, text);
    };
    TLoadedText unshared;
    switch (key) {
    case TTrackKey::None:
        break;
    case TTrackKey::Name:
        track.Name = Store(texts_, text, unshared);
        break;
    case TTrackKey::Artist:
        track.Artist = Store(texts_, text, lastArtist_);
        break;
    case TTrackKey::Album:
        track.Album = Store(texts_, text, lastAlbum_);
        break;
    case TTrackKey::Kind:
        track.Kind = Store(texts_, text, lastKind_);
        break;
    case TTrackKey::Location:
        track.Location = StoreLocation(text);
        break;
    case TTrackKey::Size:
        number(track.Size);
        break;
    case TTrackKey::BitRate:
        number(track.BitRate);
        break;
    case TTrackKey::TotalTime:
        number(track.TotalTime);
        break;
    case TTrackKey::Rating:
        number(track.Rating);
        break;
    case TTrackKey::PlayCount:
        number(track.PlayCount);
        break;
    case TTrackKey::ArtworkCount: {
        // The count is parsed like the other numbers so that a bad one is refused, although only
        // whether it is above 0 is kept.
        qint32 count = 0;
        number(count);
        track.HasArtwork = count > 0;
        break;
    }
    case TTrackKey::DateAdded:
        // The flag tells a date of 0 seconds, the start of 1970, from no date at all.
        if (ParsePlistUtcSeconds(text, track.DateAddedUtc))
            track.HasDateAdded = true;
        else
            Refuse(key, TValueFault::NotADate, text);
        break;
    case TTrackKey::PersistentID:
        if (ParsePlistPersistentID(text, track.PersistentID))
            track.HasPersistentID = true;
        else
            Refuse(key, TValueFault::NotAPersistentID, text);
        break;
    case TTrackKey::TrackType:
        // Assigned rather than only set, so that a later value of another type clears it again.
        track.IsFileTrack = TrackTypeOf(text) == TTrackType::File;
        break;
    }
}
