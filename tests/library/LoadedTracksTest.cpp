/*
 * Checks that loaded library entries keep their values whether they are held plain or packed. One
 * deterministic filler builds twin containers: one stays plain as the reference, the other is
 * packed, and entries of both are flattened to text and compared. Packing empties the entry
 * vector, so the packed twin is read by visiting its entries or through an unpacked copy. Changes
 * are given to both twins through the same callback before they are compared again.
 */
#include "library/LoadedTracks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Over two blocks of entries and two pieces of texts, so that packing splits both.
constexpr int kEntries = 5000;

// The tail of i % 97 letters makes lengths vary from one entry to the next: 97 gives "name 97" and
// 98 gives "name 98x".
std::string Text(const char* prefix, int i) {
    return std::string(prefix) + std::to_string(i) +
           std::string(static_cast<std::size_t>(i % 97), 'x');
}

/// Entries with every kind of value: shared artists and folders, empty fields,
/// refused values and their texts.
void Fill(TLoadedTracks& loaded) {
    loaded.Path = QStringLiteral("/music/Library.xml");
    loaded.LoadID = 7;
    for (int i = 0; i < kEntries; ++i) {
        loaded.BeginTrack();
        loaded.TakeValue(TTrackKey::Name, Text("name ", i));
        loaded.TakeValue(TTrackKey::Artist, Text("artist ", i / 10));
        if (i % 3 != 0)
            loaded.TakeValue(TTrackKey::Album, Text("album ", i / 7));
        loaded.TakeValue(TTrackKey::Kind, "MPEG audio file");
        loaded.TakeValue(TTrackKey::Location, "file:///music/" + Text("folder ", i / 12) + "/" +
                                                  Text("file ", i) + ".mp3");
        // The LL suffix makes the product 64 bits wide. Entry 4999 gets 4999014997, more than 32
        // bits can hold, so a packing that narrowed the size would show.
        loaded.TakeValue(TTrackKey::Size, std::to_string(1000003LL * i));
        loaded.TakeValue(TTrackKey::TotalTime, std::to_string(180000 + i));
        loaded.TakeValue(TTrackKey::PlayCount, std::to_string(i % 5));
        loaded.TakeValue(TTrackKey::DateAdded, "2020-07-01T10:00:00Z");
        loaded.TakeValue(TTrackKey::PersistentID, i % 4 == 0 ? "C7B8EDD04F93004D" : "1F");
        loaded.TakeValue(TTrackKey::TrackType, "File");
        // Entries 999, 1999 and so on up to 4999 get a rating that is not a number, which leaves a
        // fault and its text to carry through packing.
        if (i % 1000 == 999)
            loaded.TakeValue(TTrackKey::Rating, "3 stars");
    }
}

/// Every value of an entry, its texts and its location, as one text.
std::string Describe(const TLoadedTracks& loaded, std::size_t i) {
    const TLoadedTrack& e = loaded.Tracks[i];
    std::string out;
    // The bar after each field keeps a character that slipped from one text into the next from
    // going unnoticed.
    for (const TLoadedText text : {e.Name, e.Artist, e.Album, e.Kind})
        out.append(loaded.Text(text)).append("|");
    out.append(loaded.Location(e.Location)).append("|");
    for (const double number :
         {double(e.Size), e.DateAddedUtc, double(e.PersistentID), double(e.BitRate),
          double(e.TotalTime), double(e.Rating), double(e.PlayCount), double(e.HasDateAdded),
          double(e.HasPersistentID), double(e.HasArtwork), double(e.IsFileTrack), double(e.Deleted),
          double(e.Fault), double(e.FaultKey)})
        out.append(std::to_string(number)).append("|");
    // FaultText is an index that counts only when there is a fault; at() throws on a wrong one
    // instead of reading past the end.
    if (e.Fault != TValueFault::None)
        out.append(loaded.FaultTexts.at(e.FaultText));
    return out;
}

void ExpectSameValues(const TLoadedTracks& expected, const TLoadedTracks& actual) {
    // The sizes must match before the loop indexes both vectors. A failed ASSERT leaves this
    // helper, not the test that called it.
    ASSERT_EQ(actual.Tracks.size(), expected.Tracks.size());
    EXPECT_EQ(actual.Path, expected.Path);
    EXPECT_EQ(actual.LoadID, expected.LoadID);
    EXPECT_EQ(actual.Usable, expected.Usable);
    for (std::size_t i = 0; i < expected.Tracks.size(); ++i)
        ASSERT_EQ(Describe(actual, i), Describe(expected, i)) << "entry " << i;
}

TEST(LoadedTracks, PackedValuesComeBackAsTheyWereEveryTime) {
    TLoadedTracks plain;
    Fill(plain);
    TLoadedTracks packed;
    Fill(packed);
    // Before Pack there is nothing to unpack, and the answer is null rather than a copy.
    EXPECT_EQ(packed.Unpacked(), nullptr);
    packed.Pack();
    EXPECT_TRUE(packed.IsPacked());
    EXPECT_TRUE(packed.Tracks.empty());
    EXPECT_EQ(packed.EntryCount(), static_cast<std::size_t>(kEntries));
    std::size_t visited = 0;
    // Entries come in ascending order without gaps, and their locations can be read while the
    // container stays packed.
    packed.ForEachEntry([&](std::size_t i, const TLoadedTrack& entry) {
        ASSERT_EQ(i, visited++);
        EXPECT_EQ(packed.Location(entry.Location), plain.Location(plain.Tracks[i].Location));
        EXPECT_EQ(entry.Size, plain.Tracks[i].Size);
        EXPECT_EQ(entry.Fault, plain.Tracks[i].Fault);
    });
    EXPECT_EQ(visited, static_cast<std::size_t>(kEntries));
    for (int copy = 0; copy < 2; ++copy) {
        SCOPED_TRACE(copy);
        const std::shared_ptr<TLoadedTracks> unpacked = packed.Unpacked();
        ASSERT_TRUE(unpacked);
        ExpectSameValues(plain, *unpacked);
        // A search frees what it has taken of its copy; the next copy is whole again.
        unpacked->ReleaseAllButLocations();
    }
}

TEST(LoadedTracks, ChangesReachPackedAndPlainValuesAlike) {
    const struct {
        const char* Name;
        std::vector<std::size_t> Ordinals;
    } cases[] = {
        {"first and last", {0, kEntries - 1}},
        {"both sides of a block's edge", {2047, 2048}},
        {"one entry twice", {10, 10}},
        {"one in every block", {5, 2100, 4500}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TLoadedTracks plain;
        Fill(plain);
        TLoadedTracks packed;
        Fill(packed);
        packed.Pack();
        const auto change = [](std::size_t, TLoadedTrack& entry) {
            entry.Deleted = true;
            entry.PlayCount += 100;
        };
        plain.ChangeTracks(c.Ordinals, change);
        packed.ChangeTracks(c.Ordinals, change);
        // Modulo 100 removes the added plays, however often the entry was changed: entry 10, named
        // twice, still leaves 10 % 5 = 0.
        EXPECT_EQ(plain.Tracks[c.Ordinals.front()].PlayCount % 100, c.Ordinals.front() % 5);
        EXPECT_TRUE(plain.Tracks[c.Ordinals.back()].Deleted);
        ExpectSameValues(plain, *packed.Unpacked());
    }
}

} // namespace
