#pragma once

#include <QString>

#include <vector>

/// What one rule of a keep order looks at.
enum class TKeepBy {
    Lossless, ///< Apple Lossless, FLAC, WAV, AIFF before everything else
    Type,     ///< a file of the type Text before the others
    Folder,   ///< a file in the folder Text or below it before the others
    BitRate,
    Time,
    Size,
    DateAdded,
    Artwork, ///< Highest: a track with artwork first; otherwise one without
    Rating,
    PlayCount
};

/// One rule of a keep order, in its "keep" sense: the copy it puts first is kept.
struct TKeepRule {
    TKeepBy By = TKeepBy::Lossless;
    /// Value rules: keep the highest value (the latest added, with artwork); false:
    /// the lowest (the earliest added, without artwork).
    bool Highest = true;
    /// Type: the upper-case extension without its dot. Folder: the folder, ending
    /// with "/".
    QString Text;
    bool operator==(const TKeepRule&) const = default;
};

/// Rules in order: the first decides, ties go to the next.
using TKeepRules = std::vector<TKeepRule>;

/// A named keep order: one of the two built in, or one the user saved.
struct TKeepPreset {
    QString Name;
    TKeepRules Rules;
    bool operator==(const TKeepPreset&) const = default;
};

/// Reads rules written as `lossless,type:EXT,folder:PATH,bitrate:highest|lowest,
/// time:longest|shortest,size:biggest|smallest,date-added:earliest|latest,
/// artwork:with|without,rating:highest|lowest,play-count:most|least`. A folder path
/// may hold commas: what follows up to the next piece that is a rule belongs to it.
/// Folders are taken as written (with a "/" put at the end). False, with the reason
/// in error, when a piece is no rule or the list is empty.
bool ParseKeepRules(const QString& text, TKeepRules& rules, QString& error);

/// The rules in the words ParseKeepRules reads.
QString KeepRulesText(const TKeepRules& rules);
/// One rule in those words.
QString KeepRuleText(const TKeepRule& rule);
