#include "results/MarkingWalkers.h"

#include "results/ResultsModel.h"
#include "util/PathText.h"
#include "util/TextCase.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace {

/// Walks the groups and returns every row's tick. A rule offers Start() (a new group
/// begins), Select(row) (a live row may become the kept row) and Tick(row, exceptOne)
/// (asked for every row once its group is complete).
template <typename TRule>
std::vector<bool> GroupWalk(const std::vector<TResultNodeRec>& rows, bool exceptOne, TRule& rule) {
    std::vector<bool> checks(rows.size(), false);
    std::size_t first = 0;
    while (first < rows.size()) {
        const int groupNo = rows[first].GroupNo;
        rule.Start();
        std::size_t kept = first;
        bool firstLiveToCome = true;
        std::size_t end = first;
        for (; end < rows.size() && rows[end].GroupNo == groupNo; ++end) {
            const TResultNodeRec& row = rows[end];
            if (row.IsDeadTrack)
                continue;
            if (firstLiveToCome) {
                kept = end;
                firstLiveToCome = false;
            }
            if (rule.Select(row))
                kept = end;
        }
        for (std::size_t i = first; i < end; ++i)
            checks[i] = rows[i].IsDeadTrack || rule.Tick(rows[i], exceptOne);
        if (exceptOne)
            checks[kept] = false;
        first = end;
    }
    return checks;
}

/// Keeps the best value of a field; a later row must be strictly better to replace it.
template <typename T> class TValueRule {
public:
    TValueRule(T TResultNodeRec::*field, bool keepHighest)
        : field_(field), keepHighest_(keepHighest) {}

    void Start() { best_ = T(-1); }
    bool Select(const TResultNodeRec& row) {
        const T v = row.*field_;
        // A negative best counts as no best at all when keeping the lowest.
        const bool better = keepHighest_ ? v > best_ : (v < best_ || best_ < T(0));
        if (better)
            best_ = v;
        return better;
    }
    bool Tick(const TResultNodeRec& row, bool exceptOne) const {
        const T v = row.*field_;
        if (keepHighest_)
            return exceptOne ? v <= best_ : v < best_;
        return exceptOne ? v >= best_ : v > best_;
    }

private:
    T TResultNodeRec::*field_;
    bool keepHighest_;
    T best_ = T(-1);
};

/// Names rows by a test; the kept row is the last live row the test does not name.
class TNamingRule {
public:
    explicit TNamingRule(std::function<bool(const TResultNodeRec&)> names)
        : names_(std::move(names)) {}

    void Start() {}
    bool Select(const TResultNodeRec& row) const { return !names_(row); }
    bool Tick(const TResultNodeRec& row, bool exceptOne) const { return exceptOne || names_(row); }

private:
    std::function<bool(const TResultNodeRec&)> names_;
};

template <typename TRule> void Apply(TResultsModel& model, bool exceptOne, TRule rule) {
    model.SetAllChecks(GroupWalk(model.Rows(), exceptOne, rule));
}

template <typename T>
void ApplyValueRule(TResultsModel& model, bool exceptOne, T TResultNodeRec::*field,
                    bool keepHighest) {
    Apply(model, exceptOne, TValueRule<T>(field, keepHighest));
}

} // namespace

void MarkByCriterion(TResultsModel& model, quint8 rule, bool exceptOne) {
    // Even codes keep the highest value, odd codes the lowest, except for the date
    // added, where "recent" (6) keeps the earliest.
    const bool keepHighest = rule % 2 == 0;
    switch (rule) {
    case kMarkLowerBitrate:
    case kMarkHigherBitrate:
        ApplyValueRule(model, exceptOne, &TResultNodeRec::BitRate, keepHighest);
        break;
    case kMarkShorterTime:
    case kMarkLongerTime:
        ApplyValueRule(model, exceptOne, &TResultNodeRec::Duration, keepHighest);
        break;
    case kMarkSmallerSize:
    case kMarkBiggerSize:
        ApplyValueRule(model, exceptOne, &TResultNodeRec::Size, keepHighest);
        break;
    case kMarkRecentlyAdded:
    case kMarkOlderAdded:
        ApplyValueRule(model, exceptOne, &TResultNodeRec::DateAdded, !keepHighest);
        break;
    case kMarkNoArtwork:
    case kMarkHasArtwork: {
        const bool namesArtwork = rule == kMarkHasArtwork;
        Apply(model, exceptOne, TNamingRule([namesArtwork](const TResultNodeRec& row) {
                  return row.HasArtwork == namesArtwork;
              }));
        break;
    }
    case kMarkLowerRating:
    case kMarkHigherRating:
        ApplyValueRule(model, exceptOne, &TResultNodeRec::Rating, keepHighest);
        break;
    case kMarkLowerPlayCount:
    case kMarkHigherPlayCount:
        ApplyValueRule(model, exceptOne, &TResultNodeRec::PlayedCount, keepHighest);
        break;
    default:
        break;
    }
}

namespace {

/// Applies a naming rule; how many rows it names.
int ApplyNamingRule(TResultsModel& model, bool exceptOne,
                    const std::function<bool(const TResultNodeRec&)>& names) {
    Apply(model, exceptOne, TNamingRule(names));
    return static_cast<int>(std::count_if(model.Rows().begin(), model.Rows().end(), names));
}

} // namespace

int MarkByFolder(TResultsModel& model, const QString& folder, bool exceptOne) {
    return ApplyNamingRule(model, exceptOne, [&folder](const TResultNodeRec& row) {
        const QString rowFolder = FolderPart(row.Location);
        return rowFolder == folder || IsBelowFolder(rowFolder, folder) == 1;
    });
}

int MarkByType(TResultsModel& model, const QString& fileType, bool exceptOne) {
    const QString extension = u'.' + fileType;
    return ApplyNamingRule(model, exceptOne, [&extension](const TResultNodeRec& row) {
        return UpperText(ExtensionPart(row.Location)) == extension;
    });
}

void MarkNone(TResultsModel& model) {
    model.UncheckAll();
}
