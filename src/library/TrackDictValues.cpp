/*
 * Finds the play history values in the XML of one track dict and works out the byte edits that
 * change them, without writing anything itself. Read parses the dict with expat and notes where
 * its keys and values stand, relative to the dict, along with the layout of its last entry. Find,
 * Integer, Date and IsTrue then look values up, and Edits turns wanted changes into replacements,
 * removals and one insertion, shifted by begin_ to file offsets. Read has to return true before
 * the others give meaningful results. ItemTrackIDText uses the same child scan for playlist items.
 */
#include "library/TrackDictValues.h"

#include <QDateTime>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Read recognises a history key only through this table, so a new THistoryKey needs an entry here
// as well as a case in HistoryKeyName. Keys without an entry still count for the dict's layout but
// get no slot.
constexpr auto kHistoryKeys = PlistNames<THistoryKey>({
    {"play count", THistoryKey::PlayCount},
    {"play date", THistoryKey::PlayDate},
    {"play date utc", THistoryKey::PlayDateUTC},
    {"skip count", THistoryKey::SkipCount},
    {"skip date", THistoryKey::SkipDate},
    {"date added", THistoryKey::DateAdded},
    {"rating", THistoryKey::Rating},
    {"rating computed", THistoryKey::RatingComputed},
    {"loved", THistoryKey::Loved},
});

/// One element directly inside the dict, as expat met it.
struct TChild {
    bool IsKey = false;
    std::string Name;
    TByteRange Range;   ///< the whole element, from the start of its start tag
    TByteRange Content; ///< between its tags
    std::string Text;
};

/// The elements directly inside the one dict of a fragment; false when the fragment
/// is not a well-formed dict.
bool ReadChildren(std::string_view dict, std::vector<TChild>& children) {
    // Expat takes plain function pointers, so the handlers capture nothing and share their state
    // through the user data pointer. Parser is part of it because they ask expat for the position
    // of the current tag.
    struct TState {
        XML_Parser Parser = nullptr;
        std::vector<TChild>* Children = nullptr;
        int Depth = 0;
        bool RootIsDict = false;
    } state;
    const TExpatParser parser = MakePlistParser("UTF-8");
    if (!parser)
        return false;
    state.Parser = parser.get();
    state.Children = &children;
    XML_SetUserData(parser.get(), &state);
    XML_SetElementHandler(
        parser.get(),
        [](void* data, const XML_Char* name, const XML_Char**) {
            auto& s = *static_cast<TState*>(data);
            ++s.Depth;
            if (s.Depth == 1)
                s.RootIsDict = std::strcmp(name, "dict") == 0;
            // Depth 1 is the root and depth 2 its direct children. Deeper elements get no entry,
            // so a nested dict is one child whose range spans all it holds.
            if (s.Depth != 2)
                return;
            // Range and Content both end at the start tag for now; the end handler moves them on.
            // When the dict tag is followed at once by a key element holding Loved, the start tag
            // gives Range 6 to 11 and Content 11 to 11, and the end tag at byte 16 makes them 6 to
            // 22 and 11 to 16.
            const qint64 at = XML_GetCurrentByteIndex(s.Parser);
            const qint64 tagEnd = at + XML_GetCurrentByteCount(s.Parser);
            TChild child;
            child.IsKey = std::strcmp(name, "key") == 0;
            child.Name = name;
            child.Range = {at, tagEnd};
            child.Content = {tagEnd, tagEnd};
            s.Children->push_back(std::move(child));
        },
        [](void* data, const XML_Char*) {
            auto& s = *static_cast<TState*>(data);
            // Depth is compared before it drops, so 2 means that a direct child closes. Its entry
            // is still the last one, since deeper elements add none.
            if (s.Depth-- != 2)
                return;
            TChild& child = s.Children->back();
            const int count = XML_GetCurrentByteCount(s.Parser);
            // An empty-element tag such as <true/> ends where its start tag does.
            if (count > 0) {
                const qint64 at = XML_GetCurrentByteIndex(s.Parser);
                child.Content.End = at;
                child.Range.End = at + count;
            }
        });
    XML_SetCharacterDataHandler(parser.get(), [](void* data, const XML_Char* text, int length) {
        auto& s = *static_cast<TState*>(data);
        // Expat may hand over one text in several pieces, so each is appended. Whitespace between
        // the children arrives at depth 1 and is dropped.
        if (s.Depth == 2)
            s.Children->back().Text.append(text, static_cast<size_t>(length));
    });
    // The dict goes in as one final buffer, so expat's byte indexes are offsets into dict, and an
    // element left open is an error.
    const bool parsed = XML_Parse(parser.get(), dict.data(), static_cast<int>(dict.size()),
                                  XML_TRUE) == XML_STATUS_OK;
    return parsed && state.RootIsDict;
}

} // namespace

const char* HistoryKeyName(THistoryKey key) {
    switch (key) {
    case THistoryKey::PlayCount:
        return "Play Count";
    case THistoryKey::PlayDate:
        return "Play Date";
    case THistoryKey::PlayDateUTC:
        return "Play Date UTC";
    case THistoryKey::SkipCount:
        return "Skip Count";
    case THistoryKey::SkipDate:
        return "Skip Date";
    case THistoryKey::DateAdded:
        return "Date Added";
    case THistoryKey::Rating:
        return "Rating";
    case THistoryKey::RatingComputed:
        return "Rating Computed";
    case THistoryKey::Loved:
        return "Loved";
    case THistoryKey::Count_:
        break;
    }
    return "";
}

// A false return can leave some slots filled, as pairs are stored while they are checked, so the
// results count only after a true one.
bool TTrackDictValues::Read(std::string_view dict, qint64 begin) {
    // The copy lets Edits look at the bytes around a value after the caller's view is gone.
    dict_.assign(dict);
    begin_ = begin;
    values_ = {};
    std::vector<TChild> children;
    // XML_Parse takes its length as an int, so a larger dict is turned away before the cast in
    // ReadChildren could change the number.
    if (dict.size() > static_cast<size_t>(std::numeric_limits<int>::max()) ||
        !ReadChildren(dict, children))
        return false;
    // Keys and values alternate; anything else is not a dict this can change safely.
    if (children.empty() || children.size() % 2 != 0)
        return false;
    for (size_t i = 0; i < children.size(); i += 2) {
        const TChild& key = children[i];
        const TChild& value = children[i + 1];
        if (!key.IsKey || value.IsKey)
            return false;
        THistoryKey found = THistoryKey::Count_;
        if (FindPlistName(key.Text, kHistoryKeys, found)) {
            // emplace discards what an earlier pair with the same key stored, which is how the
            // last of repeated keys wins.
            TDictValue& slot = values_[static_cast<size_t>(found)].emplace();
            slot.Key = key.Range;
            slot.Value = value.Range;
            slot.Element = value.Name;
            slot.Text = std::string(TrimControl(value.Text));
        }
    }
    const TChild& lastKey = children[children.size() - 2];
    const TChild& lastValue = children.back();
    lastValueEnd_ = lastValue.Range.End;
    // New entries copy this text: it is empty when key and value touch, or a line break and blanks
    // when the value has its own line.
    separator_ = dict_.substr(static_cast<size_t>(lastKey.Range.End),
                              static_cast<size_t>(lastValue.Range.Begin - lastKey.Range.End));
    size_t lineStart = dict_.rfind('\n', static_cast<size_t>(lastKey.Range.Begin));
    lineStart = lineStart == std::string::npos ? 0 : lineStart + 1;
    indent_ = dict_.substr(lineStart, static_cast<size_t>(lastKey.Range.Begin) - lineStart);
    // Anything else before the key on its line would be copied into each new entry, so only blanks
    // and tabs pass as indentation.
    if (indent_.find_first_not_of(" \t") != std::string::npos)
        indent_.clear();
    const auto end = static_cast<size_t>(lastValueEnd_);
    // Anything but CR LF right after the value, even no line break at all, gives a plain line
    // feed.
    lineEnd_ = dict_.compare(end, 2, "\r\n") == 0 ? "\r\n" : "\n";
    // The keys' own positions, so that removals know what follows them.
    lastValues_.clear();
    // Every pair goes in, not just the history keys, since a new entry may have to follow any of
    // them.
    for (size_t i = 0; i < children.size(); i += 2)
        lastValues_.push_back({children[i].Range.Begin, children[i + 1].Range.End});
    return true;
}

// Count_ is out of range here, as the array has exactly that many slots. The pointer leads into
// values_ and must not be kept across another Read.
const TDictValue* TTrackDictValues::Find(THistoryKey key) const {
    const auto& slot = values_[static_cast<size_t>(key)];
    return slot ? &*slot : nullptr;
}

std::optional<qint64> TTrackDictValues::Integer(THistoryKey key) const {
    const TDictValue* value = Find(key);
    qint64 number = 0;
    // The element's name is checked before its text, so a string element holding 5 gives nothing,
    // just as a missing key does.
    if (value == nullptr || value->Element != "integer" || !ParsePlistDecimal(value->Text, number))
        return std::nullopt;
    return number;
}

std::optional<double> TTrackDictValues::Date(THistoryKey key) const {
    const TDictValue* value = Find(key);
    double seconds = 0.0;
    if (value == nullptr || value->Element != "date" || !ParsePlistUtcSeconds(value->Text, seconds))
        return std::nullopt;
    return seconds;
}

bool TTrackDictValues::IsTrue(THistoryKey key) const {
    const TDictValue* value = Find(key);
    // A false element, a missing key and a value of another type all give the same answer.
    return value != nullptr && value->Element == "true";
}

std::vector<TByteEdit>
TTrackDictValues::Edits(const std::vector<std::pair<THistoryKey, std::string>>& set,
                        const std::vector<THistoryKey>& remove) const {
    std::vector<TByteEdit> edits;
    const auto byteAt = [this](qint64 at) { return dict_[static_cast<size_t>(at)]; };
    std::vector<TByteRange> removed;
    for (const THistoryKey key : remove) {
        if (const TDictValue* value = Find(key)) {
            // WholeLines works on offsets within the dict; begin_ is added only when an edit is
            // stored. The pair's own range goes into removed, because its start is compared with
            // lastValues_ below.
            const TByteRange lines = WholeLines(static_cast<qint64>(dict_.size()),
                                                {value->Key.Begin, value->Value.End}, byteAt);
            removed.push_back({value->Key.Begin, value->Value.End});
            edits.push_back({begin_ + lines.Begin, begin_ + lines.End, {}});
        }
    }
    std::string added;
    for (const auto& [key, element] : set) {
        if (const TDictValue* value = Find(key)) {
            edits.push_back({begin_ + value->Value.Begin, begin_ + value->Value.End, element});
        } else {
            // Missing keys gather in one string, in the order of set, and become a single
            // insertion. The line end comes first because the text goes in right after a value,
            // whose old line end then closes the last new entry.
            added += lineEnd_ + indent_ + "<key>" + HistoryKeyName(key) + "</key>" + separator_ +
                     element;
        }
    }
    if (!added.empty()) {
        // After the last value that stays.
        qint64 at = lastValueEnd_;
        // Walks back past removed pairs, so that the insertion does not land inside a range that
        // is cut. With pairs A, B and C and C removed, it goes in where B ends.
        for (auto it = lastValues_.rbegin(); it != lastValues_.rend(); ++it) {
            const bool gone = std::any_of(removed.begin(), removed.end(), [&](const TByteRange& r) {
                return r.Begin == it->Begin;
            });
            if (!gone) {
                at = it->End;
                break;
            }
        }
        edits.push_back({begin_ + at, begin_ + at, added});
    }
    // An insertion starts where the value before it ends, so it sorts after a replacement of that
    // same value.
    std::sort(edits.begin(), edits.end(),
              [](const TByteEdit& a, const TByteEdit& b) { return a.Begin < b.Begin; });
    return edits;
}

std::optional<TByteRange> ItemTrackIDText(std::string_view item, qint64 begin) {
    std::vector<TChild> children;
    if (!ReadChildren(item, children))
        return std::nullopt;
    constexpr auto trackID = PlistNames<int>({{"track id", 1}});
    std::optional<TByteRange> found;
    // Unlike Read, this accepts an odd number of children and leaves the last one out. A later
    // match replaces an earlier one.
    for (size_t i = 0; i + 1 < children.size(); i += 2) {
        int unused = 0;
        if (children[i].IsKey && FindPlistName(children[i].Text, trackID, unused) &&
            children[i + 1].Name == "integer")
            found = TByteRange{begin + children[i + 1].Content.Begin,
                               begin + children[i + 1].Content.End};
    }
    return found;
}

std::string PlistDateText(double utcSeconds) {
    // Floor rounds towards the past before 1970 too: -0.5 becomes -1, the last second of 1969,
    // where the cast alone would give 0. The time is built in UTC because the text ends in Z.
    const QDateTime time = QDateTime::fromSecsSinceEpoch(
        static_cast<qint64>(std::floor(utcSeconds)), QTimeZone::utc());
    return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")).toStdString();
}
