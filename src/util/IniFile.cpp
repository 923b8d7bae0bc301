/*
 * Loads a profile file once into a list of lines and answers every lookup by scanning that list,
 * so later changes on disk are not seen. A lookup finds the section's header first, then searches
 * for the key up to the next header. Integers and booleans are read as strings and pass through
 * the same number parser. A write changes or inserts one line in the list and then saves the whole
 * list.
 */
#include "util/IniFile.h"

#include <QFile>
#include <QSaveFile>

namespace {

/// Files this large are not preferences; reading stops there.
constexpr qint64 MaxIniBytes = 1 << 20;

// Text after the closing bracket is ignored: "[ Main ] x" gives "Main". A line without both
// brackets gives an empty name.
QString SectionName(const QString& line) {
    const QString trimmed = line.trimmed();
    if (!trimmed.startsWith(QLatin1Char('[')))
        return {};
    const qsizetype close = trimmed.indexOf(QLatin1Char(']'));
    if (close < 0)
        return {};
    return trimmed.mid(1, close - 1).trimmed();
}

// Needs only the opening bracket, so an unclosed "[abc" still ends the section before it.
bool IsSectionLine(const QString& line) {
    return line.trimmed().startsWith(QLatin1Char('['));
}

} // namespace

// Leaves `value` untouched when it returns false. For "-0x1F" the sign is taken off, the prefix
// selects base 16, "1F" parses as 31 and the result is -31.
bool ParseProfileInteger(const QString& text, qint64& value) {
    QString digits = text.trimmed();
    bool negative = false;
    if (digits.startsWith(QLatin1Char('-')) || digits.startsWith(QLatin1Char('+'))) {
        negative = digits.startsWith(QLatin1Char('-'));
        digits.remove(0, 1);
    }
    int base = 10;
    if (digits.startsWith(QLatin1Char('$'))) {
        base = 16;
        digits.remove(0, 1);
    } else if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        digits.remove(0, 2);
    }
    // toLongLong alone would also take spaces, a second sign or another prefix here.
    if (digits.isEmpty())
        return false;
    for (const QChar c : digits) {
        const bool decimal = c >= QLatin1Char('0') && c <= QLatin1Char('9');
        const bool hex = (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
                         (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
        if (!decimal && !(base == 16 && hex))
            return false;
    }
    bool ok = false;
    // Only a number too large for qint64 can still fail here, since the digits were checked above.
    const qint64 parsed = digits.toLongLong(&ok, base);
    if (!ok)
        return false;
    value = negative ? -parsed : parsed;
    return true;
}

TIniFile::TIniFile(const QString& path) : path_(path) {
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QString text = QString::fromUtf8(file.read(MaxIniBytes));
    lines_ = text.split(QLatin1Char('\n'));
    for (QString& line : lines_) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    // A final line break leaves an empty last piece after the split: "a=1\n" gives "a=1" and "".
    // It is dropped because WriteString adds the final break itself.
    if (!lines_.isEmpty() && lines_.last().isEmpty())
        lines_.removeLast();
}

qsizetype TIniFile::FindSection(const QString& section) const {
    // With duplicate sections the first one wins, and keys in the later ones are not found.
    for (qsizetype i = 0; i < lines_.size(); ++i) {
        if (IsSectionLine(lines_[i]) &&
            SectionName(lines_[i]).compare(section, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

qsizetype TIniFile::FindKey(qsizetype header, const QString& key) const {
    for (qsizetype i = header + 1; i < lines_.size() && !IsSectionLine(lines_[i]); ++i) {
        const qsizetype equals = lines_[i].indexOf(QLatin1Char('='));
        // An "=" at the very start has no name before it and is passed over. Of duplicate keys,
        // the first is used.
        if (equals > 0 && lines_[i].left(equals).trimmed().compare(key, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QString TIniFile::ReadString(const QString& section, const QString& key,
                             const QString& fallback) const {
    const qsizetype header = FindSection(section);
    if (header < 0)
        return fallback;
    const qsizetype line = FindKey(header, key);
    if (line < 0)
        return fallback;
    const QString& text = lines_[line];
    // Only the first "=" separates, so "a=b=c" gives "b=c" for the key "a".
    return text.mid(text.indexOf(QLatin1Char('=')) + 1).trimmed();
}

qint64 TIniFile::ReadInteger(const QString& section, const QString& key, qint64 fallback) const {
    qint64 value = 0;
    // A missing key arrives as empty text, which the parser refuses, so it leads to the fallback
    // just as a malformed value does.
    return ParseProfileInteger(ReadString(section, key, QString()), value) ? value : fallback;
}

bool TIniFile::ReadBool(const QString& section, const QString& key, bool fallback) const {
    return ReadInteger(section, key, fallback ? 1 : 0) != 0;
}

bool TIniFile::WriteString(const QString& section, const QString& key, const QString& value) {
    const QString entry = key + QLatin1Char('=') + value;
    const qsizetype header = FindSection(section);
    if (header < 0) {
        lines_.append(QLatin1Char('[') + section + QLatin1Char(']'));
        lines_.append(entry);
    } else if (const qsizetype line = FindKey(header, key); line >= 0) {
        lines_[line] = entry;
    } else {
        // After the section's last key, before any blank lines that end it.
        qsizetype at = header + 1;
        // With the header at 0, keys at 1 and 2, a blank line at 3 and the next header at 4, this
        // stops at 4, the next loop steps back to 3, and the entry goes in there.
        while (at < lines_.size() && !IsSectionLine(lines_[at]))
            ++at;
        while (at > header + 1 && lines_[at - 1].trimmed().isEmpty())
            --at;
        lines_.insert(at, entry);
    }
    // QSaveFile replaces the old file only in commit, so a failed write leaves it intact and makes
    // commit return false.
    QSaveFile file(path_);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(lines_.join(QLatin1Char('\n')).toUtf8() + '\n');
    return file.commit();
}

bool TIniFile::WriteBool(const QString& section, const QString& key, bool value) {
    return WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}
