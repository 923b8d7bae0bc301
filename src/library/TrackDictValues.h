#pragma once

#include "library/AtomicRewrite.h"
#include "library/PlistValues.h"

#include <QString>
#include <QtGlobal>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The play history of a track entry, read and changed where it stands in the file:
// a deletion carries the history of the copies it deletes over to the copy kept.

/// The keys of a track's history.
enum class THistoryKey : quint8 {
    PlayCount,
    PlayDate,
    PlayDateUTC,
    SkipCount,
    SkipDate,
    DateAdded,
    Rating,
    RatingComputed,
    Loved,
    Count_
};

/// The key as a library file writes it ("Play Count").
const char* HistoryKeyName(THistoryKey key);

/// One value of a dict: where its key and its value element stand in the file.
struct TDictValue {
    TByteRange Key;
    TByteRange Value;
    std::string Element; ///< "integer", "date", "true", ...
    std::string Text;    ///< the element's text, trimmed
};

/// The history values of one track dict, with what a change needs to write in the
/// file's own style.
class TTrackDictValues {
public:
    /// Reads a dict that starts at file offset `begin`; false when it is not a dict
    /// whose values can be changed safely (it does not parse on its own, say).
    bool Read(std::string_view dict, qint64 begin);

    /// The last value of the key, as readers take it; null when it has none.
    const TDictValue* Find(THistoryKey key) const;
    /// A whole number value; nothing when missing or not a number.
    std::optional<qint64> Integer(THistoryKey key) const;
    /// A date value as seconds since 1970 (UTC); nothing when missing or not a date.
    std::optional<double> Date(THistoryKey key) const;
    /// A true value.
    bool IsTrue(THistoryKey key) const;

    /// The edits (file order) that set these keys to these value elements (such as
    /// "<integer>5</integer>") and take these keys out with their lines. A value
    /// that stands is replaced; a missing key is added after the dict's last value,
    /// indented and ended as that value's line is.
    std::vector<TByteEdit> Edits(const std::vector<std::pair<THistoryKey, std::string>>& set,
                                 const std::vector<THistoryKey>& remove) const;

private:
    std::string dict_;
    qint64 begin_ = 0;
    std::array<std::optional<TDictValue>, static_cast<size_t>(THistoryKey::Count_)> values_;
    /// Where the dict's last value ends, and the text between the last key and its
    /// value; the indentation and line end of the last value's line.
    qint64 lastValueEnd_ = -1;
    std::string separator_;
    std::string indent_;
    std::string lineEnd_ = "\n";
    /// Every key and its value, from the key's start to the value's end, in file order.
    std::vector<TByteRange> lastValues_;
};

/// Where the Track ID number of a playlist item dict (at file offset `begin`) stands:
/// the text inside its <integer> element; nothing when it has none.
std::optional<TByteRange> ItemTrackIDText(std::string_view item, qint64 begin);

/// A date element's text for seconds since 1970 (UTC): "2026-12-16T18:30:00Z".
std::string PlistDateText(double utcSeconds);
