#pragma once

#include <QString>
#include <QtGlobal>

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

/// The track properties the automation interface serves from a track entry.
enum class TTrackProperty : quint8 {
    Name,
    Artist,
    Album,
    Location,
    Size,
    TotalTime,
    BitRate,
    DateAdded,
    PlayCount,
    Rating,
    ArtworkCount,
    Count_
};

/// A track's properties, decoded from its dict as the search's reading path reads
/// a track entry: keys compared as it compares them, a value that trims to nothing
/// ignored, the last value of a repeated key holding, and a value that reading path
/// would refuse (not a number, too large for its field, not a date, holding markup)
/// makes its getter throw EAutomationError. A text longer than MaxPlistValueBytes,
/// which that reading path refuses too, is not lost with its track: a name, artist
/// or album is served as its first MaxPlistValueBytes bytes (whole characters), and
/// a location as none, since no file has a path that long.
class TTrackProperties {
public:
    /// Name, Artist, Album or Location, trimmed; empty when the key is missing.
    QString Text(TTrackProperty property) const;
    /// Size; 0 when the key is missing.
    qint64 Integer(TTrackProperty property) const;
    /// Total Time, Bit Rate, Play Count, Rating or Artwork Count; 0 when the key is missing.
    int Integer32(TTrackProperty property) const;
    /// Date Added as days since 1899-12-30 in local time; 0 when the key is missing.
    double DateAddedDays() const;

    /// Takes one value of the property, as the decoder meets it.
    void Take(TTrackProperty property, std::string_view text);
    /// Marks the property unreadable, with the reason.
    void Refuse(TTrackProperty property, const QString& why);
    /// Takes a text value that was cut at MaxPlistValueBytes bytes, as described above.
    void TakeCut(TTrackProperty property, std::string_view text);
    /// How many values TakeCut took.
    int CutValues() const { return cutValues_; }

private:
    static constexpr size_t TextCount = 4;
    static constexpr size_t NumberCount = 6;

    void ThrowIfRefused(TTrackProperty property) const;

    std::array<std::string, TextCount> texts_;
    std::array<qint64, NumberCount> numbers_{};
    double dateAddedDays_ = 0.0;
    quint16 refused_ = 0;
    int cutValues_ = 0;
    /// Why each refused property is refused; rarely anything.
    std::vector<std::pair<TTrackProperty, QString>> reasons_;
};

/// Decodes one track dict, a well-formed fragment of the loaded file once the
/// characters XML forbids are taken out; false when it cannot be parsed.
bool DecodeTrackProperties(std::string_view dict, TTrackProperties& properties);
