#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <string_view>

/// Writes a property list the way the library's owner writes it: one tab per
/// nesting level, a scalar's key and value on one line, a container's key on its
/// own line, `&#38;` `&#60;` `&#62;` for & < >, raw UTF-8, and LF or CRLF endings.
class TPlistWriter {
public:
    explicit TPlistWriter(bool crlf) : crlf_(crlf) {}

    void Reserve(qsizetype bytes) { out_.reserve(bytes); }

    /// The XML declaration, the document type, <plist> and the top-level <dict>.
    void BeginDocument();
    /// The top-level </dict> and </plist>.
    void EndDocument();
    /// A line of markup, written as it is.
    void Line(int depth, std::string_view markup);
    /// A container's key on its own line.
    void Key(int depth, std::string_view key);
    /// A number as a container's key, as the track section keys its entries.
    void NumberKey(int depth, qint64 key);
    void String(int depth, std::string_view key, const QString& value);
    void Integer(int depth, std::string_view key, qint64 value);
    void Bool(int depth, std::string_view key, bool value);
    /// A key and a value element of any kind holding the text ("true" and "false"
    /// are written empty). Unescaped, key and text go in as they are, so that a test
    /// can place markup or entity references of its own.
    void Property(int depth, const QString& key, const QString& element, const QString& text,
                  bool escape = true);
    /// A date as YYYY-MM-DDThh:mm:ssZ from seconds since 1970 (UTC).
    void Date(int depth, std::string_view key, qint64 secondsSinceEpoch);
    /// The key, then the bytes in base64 lines of 72 characters between `<data>`
    /// and `</data>`, all at the key's indent.
    void Data(int depth, std::string_view key, const QByteArray& bytes);

    const QByteArray& Text() const { return out_; }
    QByteArray Take() { return std::move(out_); }

    /// The text with & < > written as numeric references.
    static void AppendEscaped(QByteArray& out, const QString& text);
    /// YYYY-MM-DDThh:mm:ssZ.
    static void AppendDate(QByteArray& out, qint64 secondsSinceEpoch);

private:
    void Indent(int depth);
    void KeyOpen(int depth, std::string_view key);
    void EndLine();
    void Append(std::string_view text) {
        out_.append(text.data(), static_cast<qsizetype>(text.size()));
    }

    QByteArray out_;
    bool crlf_;
};
