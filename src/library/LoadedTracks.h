#pragma once

#include "library/PlistValues.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The values the search's reading path takes from every track entry, gathered by
// the library server's one pass over the file, so that a search of an unchanged
// file need not parse it again.

/// How a track entry's value stops the search's reading of the file.
enum class TValueFault : quint8 {
    None,
    Markup,          ///< the value holds markup
    TooLong,         ///< the value is longer than MaxPlistValueBytes
    NotANumber,      ///< not a whole number that fits its field
    NotADate,        ///< not a date
    NotAPersistentID ///< not a hexadecimal number of up to 16 digits
};

/// A text among the loaded texts (a location among the loaded locations).
struct TLoadedText {
    quint32 Begin = 0;
    quint32 Size = 0;
};

/// An entry's location: its folder (up to its last "/"), which the entries of one
/// folder share, and its name there.
struct TLoadedLocation {
    quint32 Folder = 0;
    TLoadedText Name;
};

/// One track entry's values, as the search's reading path reads them: the last
/// value of a repeated key holding, a value that trims to nothing ignored.
struct TLoadedTrack {
    TLoadedText Name;
    TLoadedText Artist;
    TLoadedText Album;
    TLoadedText Kind;
    TLoadedLocation Location;
    qint64 Size = 0;
    /// Seconds since 1970 (UTC); the local date is worked out when it is read.
    double DateAddedUtc = 0.0;
    quint64 PersistentID = 0;
    qint32 BitRate = 0;
    qint32 TotalTime = 0;
    qint32 Rating = 0;
    qint32 PlayCount = 0;
    bool HasDateAdded = false;
    bool HasPersistentID = false;
    bool HasArtwork = false;
    bool IsFileTrack = false;
    /// The entry has been deleted from the library and the file written since.
    bool Deleted = false;
    /// The entry's first value that stops the reading, and its key.
    TValueFault Fault = TValueFault::None;
    TTrackKey FaultKey = TTrackKey::None;
    /// Index in FaultTexts of the refused value's text.
    quint32 FaultText = 0;
};

/// The loaded entries, in blocks, so that a holder that takes them in order can free
/// the ones it has taken as it goes (ReleaseBefore).
class TLoadedTrackList {
public:
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    TLoadedTrack& operator[](std::size_t i) { return blocks_[i / BlockSize][i % BlockSize]; }
    const TLoadedTrack& operator[](std::size_t i) const {
        return blocks_[i / BlockSize][i % BlockSize];
    }
    TLoadedTrack& back() { return (*this)[size_ - 1]; }
    /// Adds an entry with every value unset.
    void emplace_back();
    void reserve(std::size_t count) { blocks_.reserve((count + BlockSize - 1) / BlockSize); }
    /// Frees the blocks that hold entries before `end` only; those are not read again.
    void ReleaseBefore(std::size_t end);

    /// Entries a block holds.
    static constexpr std::size_t BlockSize = 2048;

private:
    friend class TLoadedTracks;
    std::vector<std::unique_ptr<TLoadedTrack[]>> blocks_;
    std::size_t size_ = 0;
};

/// Every track entry of a library file, in file order, as one pass read them.
class TLoadedTracks {
public:
    TLoadedTracks() = default;
    /// Its folder index looks into its own folders.
    TLoadedTracks(const TLoadedTracks&) = delete;
    TLoadedTracks& operator=(const TLoadedTracks&) = delete;

    /// The absolute path of the file and its identity when it was read.
    QString Path;
    TFileIdentity File;
    /// The load of the library these values belong to (TLibraryDocument::LoadID);
    /// their index is the ordinal of their entry in it.
    quint64 LoadID = 0;
    /// False when the file holds something the search's reading path would take
    /// otherwise than these values say; it then parses the file itself.
    bool Usable = true;
    TLoadedTrackList Tracks;
    std::vector<std::string> FaultTexts;

    /// A name, artist, album or kind; gone after ReleaseAllButLocations.
    std::string_view Text(TLoadedText text) const {
        return std::string_view(texts_).substr(text.Begin, text.Size);
    }
    /// An entry's location, into `out`.
    void CopyLocation(TLoadedLocation location, std::string& out) const {
        out.assign(FolderOf(location));
        out.append(NameOf(location));
    }
    /// A location's folder, up to its last "/" ("" when it has none), and its name there.
    std::string_view FolderOf(TLoadedLocation location) const {
        return locations_->Folders[location.Folder];
    }
    std::string_view NameOf(TLoadedLocation location) const {
        return std::string_view(locations_->Names).substr(location.Name.Begin, location.Name.Size);
    }
    /// How many distinct folders the locations have; TLoadedLocation::Folder is below it.
    std::size_t FolderCount() const { return locations_->Folders.size(); }
    std::string Location(TLoadedLocation location) const {
        std::string text;
        CopyLocation(location, text);
        return text;
    }
    /// Frees the entries and their texts but the locations, for a holder that has
    /// taken what it needs of them: Tracks is empty afterwards.
    void ReleaseAllButLocations();
    /// True when the path still names the file these values were read from, unchanged.
    bool IsFileAsLoaded(const QString& path) const;

    /// Compresses the entries and their texts, for a holder that keeps them between
    /// searches: a search then takes a copy (Unpacked) that it frees as it goes, and
    /// the kept values cost about a third. Tracks is empty while they are packed; the
    /// locations stay as they are, shared with every copy.
    void Pack();
    bool IsPacked() const { return packed_ != nullptr; }
    /// How many entries there are, packed or not.
    std::size_t EntryCount() const;
    /// Packed values as they were before Pack, as a new object of their own but for
    /// the locations; null when they are not packed or the memory cannot be had.
    std::shared_ptr<TLoadedTracks> Unpacked() const;
    /// Calls `visit` with each entry's ordinal and values, in file order, packed or
    /// not; a packed block is unpacked one at a time.
    void ForEachEntry(const std::function<void(std::size_t, const TLoadedTrack&)>& visit) const;
    /// Calls change(i, entry) on the entry of each ordinals[i] (ascending, below the
    /// entry count), packed or not; a packed block is unpacked and packed again once.
    /// Values that cannot take the change for want of memory are no longer Usable.
    void ChangeTracks(const std::vector<std::size_t>& ordinals,
                      const std::function<void(std::size_t, TLoadedTrack&)>& change);

    // Filled by the loader, one entry after another.

    void Reserve(std::size_t tracks, std::size_t textBytes);
    void BeginTrack();
    /// Takes one value of the current entry by the reading path's rules; the first
    /// refused value is the entry's fault, and values after it are not looked at.
    void TakeValue(TTrackKey key, std::string_view text);
    void Refuse(TTrackKey key, TValueFault fault, std::string_view text = {});

private:
    TLoadedText Store(std::string& texts, std::string_view text, TLoadedText& last);
    TLoadedLocation StoreLocation(std::string_view location);
    /// Packed block `block`'s entries, into `entries`.
    void UnpackBlock(std::size_t block, std::vector<TLoadedTrack>& entries) const;

    /// Apart from the other texts: a search needs them after its records are made.
    /// Folders are kept once each (an album's tracks share theirs); the first is "".
    struct TLocationTexts {
        std::deque<std::string> Folders{std::string()};
        std::string Names;
    };
    /// The entries' blocks and the texts in pieces, each compressed on its own.
    struct TPackedValues {
        std::size_t Tracks = 0;
        std::vector<QByteArray> Blocks;
        std::size_t TextBytes = 0;
        std::vector<QByteArray> Texts;
    };

    std::string texts_;
    std::shared_ptr<TLocationTexts> locations_ = std::make_shared<TLocationTexts>();
    std::unordered_map<std::string_view, quint32> folderIndex_{{std::string_view(), 0}};
    quint32 lastFolder_ = 0;
    std::unique_ptr<TPackedValues> packed_;
    /// The last text of each repeating field: an album's tracks come together.
    TLoadedText lastArtist_;
    TLoadedText lastAlbum_;
    TLoadedText lastKind_;
};
