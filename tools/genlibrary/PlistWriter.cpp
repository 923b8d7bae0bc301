/*
 * Builds a property list as UTF-8 bytes in one growing buffer, out_. The writing calls add whole
 * lines at a depth the caller supplies; open containers are not tracked, so the caller must close
 * them in matching order between BeginDocument and EndDocument. String, Integer, Bool and Date
 * share one path: KeyOpen starts the line, the value follows, EndLine ends it.
 */
#include "genlibrary/PlistWriter.h"

#include <charconv>

namespace {

// Pads with zeros on the left: 7 with minDigits 2 gives 07. The longest qint64 takes 20 characters
// with its sign, so the buffer suffices; to_chars adds no terminator, hence the explicit length.
void AppendNumber(QByteArray& out, qint64 value, int minDigits = 1) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    const auto length = static_cast<int>(result.ptr - buffer);
    for (int i = length; i < minDigits; ++i)
        out.append('0');
    out.append(buffer, length);
}

} // namespace

void TPlistWriter::BeginDocument() {
    Line(0, R"(<?xml version="1.0" encoding="UTF-8"?>)");
    Line(0, R"(<!DOCTYPE plist PUBLIC "-//Apple Computer//DTD PLIST 1.0//EN" )"
            R"("http://www.apple.com/DTDs/PropertyList-1.0.dtd">)");
    Line(0, R"(<plist version="1.0">)");
    Line(0, "<dict>");
}

void TPlistWriter::EndDocument() {
    Line(0, "</dict>");
    Line(0, "</plist>");
}

void TPlistWriter::Line(int depth, std::string_view markup) {
    Indent(depth);
    Append(markup);
    EndLine();
}

void TPlistWriter::Key(int depth, std::string_view key) {
    KeyOpen(depth, key);
    EndLine();
}

void TPlistWriter::NumberKey(int depth, qint64 key) {
    Indent(depth);
    Append("<key>");
    AppendNumber(out_, key);
    Append("</key>");
    EndLine();
}

void TPlistWriter::String(int depth, std::string_view key, const QString& value) {
    KeyOpen(depth, key);
    Append("<string>");
    AppendEscaped(out_, value);
    Append("</string>");
    EndLine();
}

void TPlistWriter::Integer(int depth, std::string_view key, qint64 value) {
    KeyOpen(depth, key);
    Append("<integer>");
    AppendNumber(out_, value);
    Append("</integer>");
    EndLine();
}

void TPlistWriter::Bool(int depth, std::string_view key, bool value) {
    KeyOpen(depth, key);
    Append(value ? "<true/>" : "<false/>");
    EndLine();
}

void TPlistWriter::Property(int depth, const QString& key, const QString& element,
                            const QString& text, bool escape) {
    const auto append = [&](const QString& value) {
        if (escape)
            AppendEscaped(out_, value);
        else
            out_.append(value.toUtf8());
    };
    Indent(depth);
    Append("<key>");
    append(key);
    Append("</key>");
    // The element name goes in unescaped even when escape is true.
    const QByteArray name = element.toUtf8();
    if (element == u"true" || element == u"false") {
        out_.append('<' + name + "/>");
    } else {
        out_.append('<' + name + '>');
        append(text);
        out_.append("</" + name + '>');
    }
    EndLine();
}

void TPlistWriter::Date(int depth, std::string_view key, qint64 secondsSinceEpoch) {
    KeyOpen(depth, key);
    Append("<date>");
    AppendDate(out_, secondsSinceEpoch);
    Append("</date>");
    EndLine();
}

void TPlistWriter::Data(int depth, std::string_view key, const QByteArray& bytes) {
    Key(depth, key);
    Line(depth, "<data>");
    const QByteArray encoded = bytes.toBase64();
    constexpr qsizetype kLineLength = 72;
    // 100 bytes encode to 136 characters: a line of 72, then one of 64. Empty input leaves just
    // the two tags.
    for (qsizetype at = 0; at < encoded.size(); at += kLineLength) {
        Indent(depth);
        out_.append(encoded.constData() + at, std::min(kLineLength, encoded.size() - at));
        EndLine();
    }
    Line(depth, "</data>");
}

void TPlistWriter::AppendEscaped(QByteArray& out, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    const char* begin = utf8.constData();
    const char* end = begin + utf8.size();
    const char* run = begin;
    // Bytes of multi-byte UTF-8 characters are all 0x80 or above, so none can match a case here.
    // Unchanged stretches are copied whole: for A&B, the loop writes A and the reference, and the
    // append after it writes B.
    for (const char* p = begin; p != end; ++p) {
        const char* reference = nullptr;
        switch (*p) {
        case '&':
            reference = "&#38;";
            break;
        case '<':
            reference = "&#60;";
            break;
        case '>':
            reference = "&#62;";
            break;
        default:
            continue;
        }
        out.append(run, p - run);
        out.append(reference);
        run = p + 1;
    }
    out.append(run, end - run);
}

void TPlistWriter::AppendDate(QByteArray& out, qint64 secondsSinceEpoch) {
    // Civil date from a day count (proleptic Gregorian calendar).
    qint64 days = secondsSinceEpoch / 86400;
    qint64 secondOfDay = secondsSinceEpoch % 86400;
    // Division truncates toward zero, so times before 1970 need a borrow: -1 second becomes day
    // -1, second 86399, which is 23:59:59.
    if (secondOfDay < 0) {
        secondOfDay += 86400;
        --days;
    }
    // Shifts the count to start at 1 March of year 0, which puts a leap day last in its year. An
    // era is 400 years; subtracting 146096 rounds negative counts down.
    const qint64 z = days + 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const qint64 dayOfEra = z - era * 146097;
    // Takes out leap days before dividing: day 1460 ends the fourth year, and (1460 - 1) / 365
    // gives 3, not 4.
    const qint64 yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Months count from March as 0. For 1 January 1970 dayOfYear is 306 and mp 10, giving day 1,
    // month 1, and the year 1969 + 1.
    const qint64 mp = (5 * dayOfYear + 2) / 153;
    const qint64 day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const qint64 month = mp < 10 ? mp + 3 : mp - 9;
    const qint64 year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);

    AppendNumber(out, year, 4);
    out.append('-');
    AppendNumber(out, month, 2);
    out.append('-');
    AppendNumber(out, day, 2);
    out.append('T');
    AppendNumber(out, secondOfDay / 3600, 2);
    out.append(':');
    AppendNumber(out, secondOfDay / 60 % 60, 2);
    out.append(':');
    AppendNumber(out, secondOfDay % 60, 2);
    out.append('Z');
}

void TPlistWriter::Indent(int depth) {
    for (int i = 0; i < depth; ++i)
        out_.append('\t');
}

// Leaves the line open for a value, so the caller must call EndLine. The key is not escaped and
// must already be valid markup.
void TPlistWriter::KeyOpen(int depth, std::string_view key) {
    Indent(depth);
    Append("<key>");
    Append(key);
    Append("</key>");
}

void TPlistWriter::EndLine() {
    if (crlf_)
        out_.append('\r');
    out_.append('\n');
}
