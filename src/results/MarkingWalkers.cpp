#include "results/MarkingWalkers.h"

#include "results/ResultsModel.h"
#include "util/PathText.h"
#include "util/TextCase.h"

#include <algorithm>
#include <functional>
#include <limits>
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

/// Whether the row's folder is the folder or lies below it (the folder ends with "/").
bool IsInFolder(const TResultNodeRec& row, const QString& folder) {
    const QString rowFolder = FolderPart(row.Location);
    return rowFolder == folder || IsBelowFolder(rowFolder, folder) == 1;
}

bool IsOfType(const TResultNodeRec& row, const QString& extension) {
    return UpperText(ExtensionPart(row.Location)) == extension;
}

/// Keeps the row that is best by the rules in order. Each row's scores, higher
/// better, are compared rule by rule; a later row must be strictly better.
class TPriorityRule {
public:
    explicit TPriorityRule(const TKeepRules& rules) : rules_(rules) {
        for (TKeepRule& rule : rules_)
            if (rule.By == TKeepBy::Type)
                rule.Text = u'.' + rule.Text;
        best_.reserve(rules_.size());
        scores_.reserve(rules_.size());
    }

    void Start() { hasBest_ = false; }
    bool Select(const TResultNodeRec& row) {
        Score(row, scores_);
        if (hasBest_ && !std::lexicographical_compare(best_.begin(), best_.end(), scores_.begin(),
                                                      scores_.end()))
            return false;
        best_.swap(scores_);
        hasBest_ = true;
        return true;
    }
    bool Tick(const TResultNodeRec& row, bool exceptOne) {
        if (exceptOne || !hasBest_)
            return exceptOne;
        Score(row, scores_);
        return std::lexicographical_compare(scores_.begin(), scores_.end(), best_.begin(),
                                            best_.end());
    }

private:
    /// A value kept at its lowest scores its negation; a missing value (a negative
    /// number, no date added) scores below every other.
    static double ValueScore(double value, bool highest, bool known) {
        if (!known)
            return -std::numeric_limits<double>::infinity();
        return highest ? value : -value;
    }

    void Score(const TResultNodeRec& row, std::vector<double>& scores) const {
        scores.clear();
        for (const TKeepRule& rule : rules_) {
            switch (rule.By) {
            case TKeepBy::Lossless:
                scores.push_back(row.IsLossless ? 1 : 0);
                break;
            case TKeepBy::Type:
                scores.push_back(IsOfType(row, rule.Text) ? 1 : 0);
                break;
            case TKeepBy::Folder:
                scores.push_back(IsInFolder(row, rule.Text) ? 1 : 0);
                break;
            case TKeepBy::Artwork:
                scores.push_back(row.HasArtwork == rule.Highest ? 1 : 0);
                break;
            case TKeepBy::BitRate:
                scores.push_back(ValueScore(row.BitRate, rule.Highest, row.BitRate >= 0));
                break;
            case TKeepBy::Time:
                scores.push_back(ValueScore(row.Duration, rule.Highest, row.Duration >= 0));
                break;
            case TKeepBy::Size:
                scores.push_back(
                    ValueScore(static_cast<double>(row.Size), rule.Highest, row.Size >= 0));
                break;
            case TKeepBy::DateAdded:
                // 0.0 is what an entry without a date added reads as.
                scores.push_back(ValueScore(row.DateAdded, rule.Highest, row.DateAdded > 0.0));
                break;
            case TKeepBy::Rating:
                scores.push_back(ValueScore(row.Rating, rule.Highest, row.Rating >= 0));
                break;
            case TKeepBy::PlayCount:
                scores.push_back(ValueScore(row.PlayedCount, rule.Highest, row.PlayedCount >= 0));
                break;
            }
        }
    }

    TKeepRules rules_;
    bool hasBest_ = false;
    std::vector<double> best_;
    std::vector<double> scores_;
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
    return ApplyNamingRule(
        model, exceptOne, [&folder](const TResultNodeRec& row) { return IsInFolder(row, folder); });
}

int MarkByType(TResultsModel& model, const QString& fileType, bool exceptOne) {
    const QString extension = u'.' + fileType;
    return ApplyNamingRule(model, exceptOne, [&extension](const TResultNodeRec& row) {
        return IsOfType(row, extension);
    });
}

void MarkByPriority(TResultsModel& model, const TKeepRules& rules, bool exceptOne) {
    Apply(model, exceptOne, TPriorityRule(rules));
}

void MarkNone(TResultsModel& model) {
    model.UncheckAll();
}
