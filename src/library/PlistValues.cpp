/*
 * Turns the texts of a library file into typed values, identifies files on disk and runs a file
 * through expat. Keys and track types are looked up in two tables built at compile time. Dates
 * become UTC seconds first and local days second, and that second step relies on
 * PrepareLocalTimeZone having been called. Stamps are taken from the same stat result as
 * identities. FeedPlistParser reads by position, filters each chunk in the parser's own buffer and
 * then has it parsed, until a read returns nothing.
 */
#include "library/PlistValues.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QTime>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <ctime>

#include <sys/stat.h>
#include <unistd.h>

namespace {

/// Bytes handed to the parser at a time.
constexpr qint64 ParseChunk = 1 << 20;
/// Days from 1899-12-30 to 1970-01-01.
constexpr double UnixEpochDays = 25569.0;
// The Julian day of 1970-01-01, subtracted so that this day counts as 0.
constexpr qint64 UnixEpochJulianDay = 2440588;

// Names must be lower-case ASCII: PlistNames throws on anything else, which in a constexpr table
// stops the build.
constexpr auto TrackKeys = PlistNames<TTrackKey>({
    {"name", TTrackKey::Name},
    {"artist", TTrackKey::Artist},
    {"album", TTrackKey::Album},
    {"kind", TTrackKey::Kind},
    {"location", TTrackKey::Location},
    {"size", TTrackKey::Size},
    {"bit rate", TTrackKey::BitRate},
    {"total time", TTrackKey::TotalTime},
    {"date added", TTrackKey::DateAdded},
    {"persistent id", TTrackKey::PersistentID},
    {"rating", TTrackKey::Rating},
    {"play count", TTrackKey::PlayCount},
    {"artwork count", TTrackKey::ArtworkCount},
    {"track type", TTrackKey::TrackType},
});

constexpr auto TrackTypes = PlistNames<TTrackType>({
    {"file", TTrackType::File},
    {"url", TTrackType::URL},
    {"remote", TTrackType::Remote},
});

// The caller makes sure that `at + count` lies within the text. Signs and spaces are not digits
// and give -1 as well.
int Digits(std::string_view text, std::size_t at, std::size_t count) {
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

/// Seconds since 1970-01-01 UTC of an XML Schema date-time.
bool ParseUtcSeconds(std::string_view text, double& seconds) {
    // The length comes first, so the fixed positions can be read without further checks.
    if (text.size() == 20 && text[4] == '-' && text[7] == '-' && text[10] == 'T' &&
        text[13] == ':' && text[16] == ':' && text[19] == 'Z') {
        const QDate date(Digits(text, 0, 4), Digits(text, 5, 2), Digits(text, 8, 2));
        const QTime time(Digits(text, 11, 2), Digits(text, 14, 2), Digits(text, 17, 2));
        if (!date.isValid() || !time.isValid())
            return false;
        // Worked in whole seconds: "1970-01-02T00:00:01Z" is one day after the epoch, so 1 * 86400
        // + 1 = 86401.
        seconds = static_cast<double>((date.toJulianDay() - UnixEpochJulianDay) * 86400 +
                                      time.msecsSinceStartOfDay() / 1000);
        return true;
    }
    // Takes what the fixed form does not, such as a fraction of a second or a numeric offset;
    // milliseconds survive as the fractional part.
    const QDateTime moment = QDateTime::fromString(
        QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), Qt::ISODateWithMs);
    if (!moment.isValid())
        return false;
    seconds = static_cast<double>(moment.toMSecsSinceEpoch()) / 1000.0;
    return true;
}

qint64 ModifiedNs(const struct stat& info) {
    // Widened to 64 bits before multiplying, as nanoseconds since 1970 do not fit 32.
    return static_cast<qint64>(info.st_mtim.tv_sec) * 1000000000 +
           static_cast<qint64>(info.st_mtim.tv_nsec);
}

TFileIdentity IdentityOf(const struct stat& info) {
    TFileIdentity identity;
    identity.Device = static_cast<quint64>(info.st_dev);
    // An inode number is unique only within its device, so the two are kept together.
    identity.Inode = static_cast<quint64>(info.st_ino);
    identity.Stamp = {static_cast<qint64>(info.st_size), ModifiedNs(info)};
    return identity;
}

} // namespace

std::string LowerPlistText(std::string_view text) {
    return LowerText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())))
        .toStdString();
}

TTrackKey TrackKeyOf(std::string_view key) {
    // FindPlistName writes only on a match, so the preset None stands for every unknown key.
    TTrackKey found = TTrackKey::None;
    FindPlistName(key, TrackKeys, found);
    return found;
}

bool ParsePlistPersistentID(std::string_view text, quint64& value) {
    text = TrimControl(text);
    // The limit counts leading zeros too: seventeen digits are refused even if the value would
    // fit.
    if (text.empty() || text.size() > 16)
        return false;
    quint64 bits = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, error] = std::from_chars(text.data(), end, bits, 16);
    // Parsing must reach the end, so "0x1F" is refused: it stops at the "x". `value` is left alone
    // on failure.
    if (error != std::errc() || ptr != end)
        return false;
    value = bits;
    return true;
}

TTrackType TrackTypeOf(std::string_view text) {
    // Separates a blank text (None) from one that says something not in the table (Other).
    if (TrimControl(text).empty())
        return TTrackType::None;
    TTrackType found = TTrackType::Other;
    FindPlistName(text, TrackTypes, found);
    return found;
}

double LocalDaysSince1899(double utcSeconds) {
    // localtime_r only looks the zone up; it was read once by PrepareLocalTimeZone.
    const auto whole = static_cast<std::time_t>(std::floor(utcSeconds));
    std::tm local{};
    const double offset =
        ::localtime_r(&whole, &local) != nullptr ? static_cast<double>(local.tm_gmtoff) : 0.0;
    // The fraction of a second is kept, as the offset is added to the unrounded time. With an
    // offset of 3600, 86400 seconds give 90000 / 86400 + 25569, about 25570.04. If the zone lookup
    // failed, the offset is 0 and the result is in UTC.
    return (utcSeconds + offset) / 86400.0 + UnixEpochDays;
}

bool ParsePlistUtcSeconds(std::string_view text, double& seconds) {
    return ParseUtcSeconds(TrimControl(text), seconds);
}

bool ParsePlistDate(std::string_view text, double& days) {
    double seconds = 0.0;
    if (!ParsePlistUtcSeconds(text, seconds))
        return false;
    days = LocalDaysSince1899(seconds);
    return true;
}

// POSIX does not require localtime_r to read the zone setting itself, so this has to run before
// the first conversion.
void PrepareLocalTimeZone() {
    ::tzset();
}

QString QuotedPath(const QString& path) {
    return QStringLiteral("\"%1\"").arg(path);
}

std::optional<TFileIdentity> FileIdentityOf(const QString& path) {
    struct stat info {};
    // stat follows links, so the identity is that of the target.
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return IdentityOf(info);
}

std::optional<TFileIdentity> FileIdentityOf(int fd) {
    struct stat info {};
    // Describes the file that is open, even if another has since taken its path; comparing it with
    // the identity by path shows such a replacement.
    if (::fstat(fd, &info) != 0)
        return std::nullopt;
    return IdentityOf(info);
}

std::optional<TFileStamp> FileStampOf(const QString& path) {
    const std::optional<TFileIdentity> identity = FileIdentityOf(path);
    // Drops device and inode, so two different files of equal size and time have equal stamps.
    return identity ? std::optional<TFileStamp>(identity->Stamp) : std::nullopt;
}

std::optional<TFileStamp> FileStampOf(int fd) {
    const std::optional<TFileIdentity> identity = FileIdentityOf(fd);
    return identity ? std::optional<TFileStamp>(identity->Stamp) : std::nullopt;
}

TExpatParser MakePlistParser(const char* encoding) {
    TExpatParser parser(XML_ParserCreate(encoding));
    if (parser)
        XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
    return parser;
}

TFeedOutcome FeedPlistParser(XML_Parser parser, int fd, qint64 limit, TStreamOffsets* offsets) {
    TFeedOutcome outcome;
    TXmlCharFilter filter(offsets);
    bool filtering = true;
    for (;;) {
        // Bytes held back by the filter go in front of the new ones.
        const std::string held = filter.Held();
        // Becomes 0 once the limit is reached, which ends the document like the end of the file.
        // With a limit of 1500000 the rounds ask for 1048576, 451424 and 0 bytes.
        const auto want = static_cast<int>(std::min(ParseChunk, limit - outcome.Bytes));
        const int heldSize = static_cast<int>(held.size());
        // Asks for at least one byte, so that a last round with nothing held and nothing wanted
        // still requests a real buffer.
        auto* buffer = static_cast<char*>(XML_GetBuffer(parser, std::max(heldSize + want, 1)));
        if (buffer == nullptr) {
            outcome.Result = TFeedResult::OutOfMemory;
            return outcome;
        }
        std::memcpy(buffer, held.data(), held.size());
        ssize_t got = 0;
        if (want > 0) {
            do {
                // pread takes its position from outcome.Bytes and leaves the descriptor's own
                // offset alone. A read interrupted by a signal is repeated.
                got = ::pread(fd, buffer + heldSize, static_cast<size_t>(want), outcome.Bytes);
            } while (got < 0 && errno == EINTR);
        }
        if (got < 0) {
            outcome.Result = TFeedResult::ReadFailed;
            outcome.Error = errno;
            return outcome;
        }
        // Only a read of nothing ends the document; a short read just leads to another round.
        const bool last = got == 0;
        auto size = static_cast<std::size_t>(heldSize + got);
        // Decided on the first chunk, so it must come before outcome.Bytes grows. In UTF-16 the
        // zero halves of plain letters would look like forbidden characters.
        if (outcome.Bytes == 0)
            filtering = !LooksLikeUtf16(std::string_view(buffer, size));
        outcome.Bytes += got;
        if (filtering) {
            // Works in place and may shorten the data, so the parser gets the returned size, while
            // outcome.Bytes keeps counting bytes of the file.
            size = filter.Filter(buffer, size, last);
            if (filter.Overflowed()) {
                outcome.Result = TFeedResult::TooManyRemovals;
                return outcome;
            }
        }
        if (XML_ParseBuffer(parser, static_cast<int>(size), last ? XML_TRUE : XML_FALSE) !=
            XML_STATUS_OK) {
            // Also the result when a handler stops the parser; the parser itself holds the reason
            // (XML_GetErrorCode).
            outcome.Result = TFeedResult::ParseFailed;
            return outcome;
        }
        if (last)
            return outcome;
    }
}
