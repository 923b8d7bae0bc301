/*
 * Turns a written keep order into a list of rules and back again. Parsing splits the text at
 * commas, glues back the pieces that belong to a folder path, then reads each piece into one rule
 * and stops at the first bad one. Both directions share one table of words for the value rules,
 * while lossless, type and folder are handled by hand.
 */
#include "results/KeepRules.h"

#include "util/TextCase.h"

#include <QStringList>

namespace {

struct TValueWords {
    const char* Field;
    TKeepBy By;
    const char* Highest;
    const char* Lowest;
};

// A new value rule needs one row here to be both read and written. Field names must stay distinct,
// since the parser settles on the first row that matches.
constexpr TValueWords kValueWords[] = {
    {"bitrate", TKeepBy::BitRate, "highest", "lowest"},
    {"time", TKeepBy::Time, "longest", "shortest"},
    {"size", TKeepBy::Size, "biggest", "smallest"},
    {"date-added", TKeepBy::DateAdded, "latest", "earliest"},
    {"artwork", TKeepBy::Artwork, "with", "without"},
    {"rating", TKeepBy::Rating, "highest", "lowest"},
    {"play-count", TKeepBy::PlayCount, "most", "least"},
};

/// Whether the piece begins like a rule (so that it cannot continue a folder path).
bool StartsARule(const QString& piece) {
    const QString field = piece.section(u':', 0, 0);
    if (piece == QLatin1String("lossless") || field == QLatin1String("type") ||
        field == QLatin1String("folder"))
        return true;
    // The colon is required here, so in "folder:/a,size" the word "size" stays part of the path.
    for (const TValueWords& words : kValueWords)
        if (field == QLatin1String(words.Field) && piece.contains(u':'))
            return true;
    return false;
}

bool ParseOne(const QString& piece, TKeepRule& rule, QString& error) {
    if (piece == QLatin1String("lossless")) {
        rule = {TKeepBy::Lossless, true, {}};
        return true;
    }
    const qsizetype colon = piece.indexOf(u':');
    // Without a colon the index is -1 and left() returns the whole piece, so a bare "bitrate"
    // still finds its row and gets the error naming its two words.
    const QString field = piece.left(colon);
    const QString value = colon >= 0 ? piece.mid(colon + 1) : QString();
    if (colon >= 0 && field == QLatin1String("type")) {
        // One leading dot is dropped: ".flac" and "flac" both become "FLAC".
        QString type = value.startsWith(u'.') ? value.mid(1) : value;
        if (type.isEmpty()) {
            error = QStringLiteral("type: wants a file type, such as flac");
            return false;
        }
        rule = {TKeepBy::Type, true, UpperText(type)};
        return true;
    }
    if (colon >= 0 && field == QLatin1String("folder")) {
        if (value.isEmpty()) {
            error = QStringLiteral("folder: wants a folder");
            return false;
        }
        rule = {TKeepBy::Folder, true, value.endsWith(u'/') ? value : value + u'/'};
        return true;
    }
    for (const TValueWords& words : kValueWords) {
        if (field != QLatin1String(words.Field))
            continue;
        if (value == QLatin1String(words.Highest) || value == QLatin1String(words.Lowest)) {
            rule = {words.By, value == QLatin1String(words.Highest), {}};
            return true;
        }
        error = QStringLiteral("%1: wants %2 or %3")
                    .arg(QLatin1String(words.Field), QLatin1String(words.Highest),
                         QLatin1String(words.Lowest));
        // A known field with a wrong value ends the search, so the error can name the words it
        // accepts.
        return false;
    }
    error = QStringLiteral("there is no keep rule '%1'").arg(piece);
    return false;
}

} // namespace

bool ParseKeepRules(const QString& text, TKeepRules& rules, QString& error) {
    rules.clear();
    if (text.isEmpty()) {
        error = QStringLiteral("no keep rule given");
        return false;
    }
    QStringList pieces;
    // "folder:/Rock, Pop,size:biggest" splits into three pieces and ends as two, the path being
    // "/Rock, Pop". Empty pieces are kept: after a folder they extend its path, elsewhere they
    // fail as unknown rules.
    for (const QString& piece : text.split(u',')) {
        // A comma inside a folder's path: the piece goes on with the path.
        if (!pieces.isEmpty() && pieces.back().startsWith(QLatin1String("folder:")) &&
            !StartsARule(piece))
            pieces.back() += u',' + piece;
        else
            pieces << piece;
    }
    for (const QString& piece : pieces) {
        TKeepRule rule;
        if (!ParseOne(piece, rule, error)) {
            // Drops the rules already read, so a failure leaves no partial order.
            rules.clear();
            return false;
        }
        rules.push_back(rule);
    }
    return true;
}

QString KeepRuleText(const TKeepRule& rule) {
    switch (rule.By) {
    case TKeepBy::Lossless:
        return QStringLiteral("lossless");
    case TKeepBy::Type:
        return QStringLiteral("type:") + LowerText(rule.Text);
    case TKeepBy::Folder:
        return QStringLiteral("folder:") + rule.Text;
    default:
        break;
    }
    for (const TValueWords& words : kValueWords)
        if (words.By == rule.By)
            return QLatin1String(words.Field) + u':' +
                   QLatin1String(rule.Highest ? words.Highest : words.Lowest);
    return {};
}

// An empty list gives an empty string, which ParseKeepRules refuses.
QString KeepRulesText(const TKeepRules& rules) {
    QStringList pieces;
    for (const TKeepRule& rule : rules)
        pieces << KeepRuleText(rule);
    return pieces.join(u',');
}
