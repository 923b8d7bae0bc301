#include "cli/ScanArguments.h"

#include <optional>

namespace {

/// A similarity percentage: a whole number from 10 to 100.
std::optional<int> ParsePercent(const QString& text) {
    if (text.isEmpty() || text.size() > 3)
        return std::nullopt;
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    const int value = text.toInt();
    if (value < 10 || value > 100)
        return std::nullopt;
    return value;
}

/// Applies --name[=PCT], --artist[=PCT] or --album[=PCT]; returns an error or nothing.
QString ApplyCompare(const QString& option, const std::optional<QString>& value, bool& compare,
                     int& percent) {
    compare = true;
    if (!value)
        return {};
    const std::optional<int> parsed = ParsePercent(*value);
    if (!parsed)
        return QStringLiteral("%1 wants a whole percentage from 10 to 100, not '%2'")
            .arg(option, *value);
    percent = *parsed;
    return {};
}

/// Applies one "--option[=value]"; returns an error or nothing.
QString ApplyOption(const QString& argument, TScanArguments& result) {
    const qsizetype equals = argument.indexOf(QLatin1Char('='));
    const QString option = equals < 0 ? argument : argument.left(equals);
    const std::optional<QString> value =
        equals < 0 ? std::nullopt : std::optional<QString>(argument.mid(equals + 1));
    TScanOptions& options = result.Options;
    TDefaultCriteriaSource& criteria = options.Criteria;

    if (option == QLatin1String("--name"))
        return ApplyCompare(option, value, criteria.CompareName, criteria.NamePercent);
    if (option == QLatin1String("--artist"))
        return ApplyCompare(option, value, criteria.CompareArtist, criteria.ArtistPercent);
    if (option == QLatin1String("--album"))
        return ApplyCompare(option, value, criteria.CompareAlbum, criteria.AlbumPercent);
    if (option == QLatin1String("--format")) {
        if (!value)
            return QStringLiteral("--format wants text, json or csv");
        if (*value == QLatin1String("text"))
            options.Format = TScanFormat::Text;
        else if (*value == QLatin1String("json"))
            options.Format = TScanFormat::Json;
        else if (*value == QLatin1String("csv"))
            options.Format = TScanFormat::Csv;
        else
            return QStringLiteral("--format wants text, json or csv, not '%1'").arg(*value);
        return {};
    }

    bool* flag = nullptr;
    bool flagValue = true;
    if (option == QLatin1String("--no-name")) {
        flag = &criteria.CompareName;
        flagValue = false;
    } else if (option == QLatin1String("--no-artist")) {
        flag = &criteria.CompareArtist;
        flagValue = false;
    } else if (option == QLatin1String("--no-album")) {
        flag = &criteria.CompareAlbum;
        flagValue = false;
    } else if (option == QLatin1String("--same-time")) {
        flag = &criteria.SameTime;
    } else if (option == QLatin1String("--ignore-dead")) {
        flag = &criteria.IgnoreDeadTracks;
    } else if (option == QLatin1String("--via-automation")) {
        flag = &options.ViaAutomation;
    } else if (option == QLatin1String("--help")) {
        flag = &result.ShowHelp;
    } else {
        return QStringLiteral("unknown option '%1'").arg(option);
    }
    if (value)
        return QStringLiteral("%1 takes no value").arg(option);
    *flag = flagValue;
    return {};
}

} // namespace

TScanArguments ParseScanArguments(const QStringList& arguments) {
    TScanArguments result;
    QStringList files;
    bool optionsEnded = false;
    for (const QString& argument : arguments) {
        if (optionsEnded || argument == QLatin1String("-") ||
            !argument.startsWith(QLatin1Char('-'))) {
            files << argument;
        } else if (argument == QLatin1String("--")) {
            optionsEnded = true;
        } else if (argument == QLatin1String("-h")) {
            result.ShowHelp = true;
        } else if (!argument.startsWith(QLatin1String("--"))) {
            result.Error = QStringLiteral("unknown option '%1'").arg(argument);
        } else {
            result.Error = ApplyOption(argument, result);
        }
        if (!result.Error.isEmpty())
            return result;
    }
    if (result.ShowHelp)
        return result;
    if (files.isEmpty())
        result.Error = QStringLiteral("no library file given");
    else if (files.size() > 1)
        result.Error = QStringLiteral("one library file only, not %1").arg(files.size());
    else
        result.Options.LibraryPath = files.front();
    return result;
}

QString ScanUsageText() {
    return QStringLiteral(
        "Usage: sorrelby-scan [OPTIONS] LIBRARY.xml\n"
        "Finds duplicate songs in an iTunes-format library file and prints the groups.\n"
        "The library file is only read, never changed.\n"
        "\n"
        "  --name[=PCT], --no-name      compare names (at PCT %, 10 to 100; default on, 100)\n"
        "  --artist[=PCT], --no-artist  compare artists (default on, 100)\n"
        "  --album[=PCT], --no-album    compare albums (default off)\n"
        "  --same-time                  durations must be equal\n"
        "  --ignore-dead                leave out tracks whose file is missing\n"
        "  --via-automation             read track by track through the automation\n"
        "                               interface instead of the XML file\n"
        "  --format=text|json|csv       output format (default text)\n"
        "  -h, --help                   show this text\n"
        "\n"
        "Exit status: 0 on success (duplicates or none), 1 when the library cannot be\n"
        "opened or read, 2 for a usage error.\n");
}
