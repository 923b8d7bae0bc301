#pragma once

#include <QString>
#include <QStringList>

/// A profile (ini) file: sections in brackets, key=value lines. Section and key
/// names compare without regard to case; values are trimmed. Writing changes only
/// the line of the key it writes and keeps every other line as it was.
class TIniFile {
public:
    explicit TIniFile(const QString& path);

    /// The value of the key, or `fallback` when the file, section or key is missing.
    QString ReadString(const QString& section, const QString& key, const QString& fallback) const;
    /// A whole number (decimal, or hexadecimal after "0x" or "$"); `fallback` when the
    /// key is missing or its value is not such a number.
    qint64 ReadInteger(const QString& section, const QString& key, qint64 fallback) const;
    /// Any number other than 0 is true; anything that is not a number gives `fallback`.
    bool ReadBool(const QString& section, const QString& key, bool fallback) const;

    /// Writes the value ("1" or "0" for WriteBool), creating the file and the section
    /// when missing; false when the file cannot be written.
    bool WriteString(const QString& section, const QString& key, const QString& value);
    bool WriteBool(const QString& section, const QString& key, bool value);

private:
    /// Index of the section's header line, or -1.
    qsizetype FindSection(const QString& section) const;
    /// Index of the key's line inside the section starting after `header`, or -1.
    qsizetype FindKey(qsizetype header, const QString& key) const;

    QString path_;
    QStringList lines_;
};

/// The whole-number rule of profile values: optional sign, then decimal digits or
/// "0x"/"$" and hexadecimal digits, with spaces around; false when it is not one.
bool ParseProfileInteger(const QString& text, qint64& value);
