/*
 * Turns the command line of the scanner into options, or into the first error found. The words are
 * read once from left to right: plain words are collected as library files, and each option is
 * split at its equals sign and handed to a function that writes into the shared result. The
 * helpers report by returning an error text, empty for success, which stops the reading. Rules
 * that involve several options are checked only after the last word, so the order of options does
 * not matter to them. The usage and version texts stand at the end.
 */
#include "cli/ScanArguments.h"

#include "app/WebLinks.h"
#include "util/TextCase.h"

#include <QDir>

#include <algorithm>
#include <optional>

namespace {

/// Options whose meaning depends on others, checked once all are read.
struct TGivenOptions {
    // These record that an option was written, which the scan options alone cannot tell:
    // --files=keep asks for what is the default anyway, yet it is still refused without --delete.
    bool MarkAll = false;
    bool Files = false;
    bool Yes = false;
};

/// A value rule's name: "FIELD:FIRST" gives the even code, "FIELD:SECOND" the odd one.
struct TValueRuleName {
    const char* Field;
    const char* First;
    const char* Second;
    // The code of First; Second must have the code right after it, because ApplyMarkRule adds 1 to
    // reach it.
    quint8 EvenCode;
};

// Each field has one row, so at most one row can match a rule. A new row needs a pair of
// neighbouring codes and a line in the usage text.
constexpr TValueRuleName kValueRuleNames[] = {
    {"bitrate", "lower", "higher", kMarkLowerBitrate},
    {"time", "shorter", "longer", kMarkShorterTime},
    {"size", "smaller", "bigger", kMarkSmallerSize},
    {"date-added", "recent", "older", kMarkRecentlyAdded},
    {"artwork", "no-artwork", "has-artwork", kMarkNoArtwork},
    {"rating", "lower", "higher", kMarkLowerRating},
    {"play-count", "lower", "higher", kMarkLowerPlayCount},
};

/// A folder given on the command line: "~" stands for the home folder and a
/// relative path is taken from the current folder; cleaned.
QString AbsoluteFolder(const QString& path) {
    QString folder = path;
    // A shell may leave "~" alone after an equals sign, so it is replaced here: with the home
    // folder /home/me, "~/Music" becomes "/home/me/Music". A form such as "~other" is not treated
    // specially and counts as a relative path.
    if (folder == QLatin1String("~") || folder.startsWith(QLatin1String("~/")))
        folder = QDir::homePath() + folder.mid(1);
    // An absolute path passes through absoluteFilePath unchanged. Cleaning then resolves ".." and
    // doubled slashes and drops a slash at the end.
    return QDir::cleanPath(QDir::current().absoluteFilePath(folder));
}

/// The folder rule's folder, ending with "/" as the rule wants.
QString MarkFolder(const QString& path) {
    QString folder = AbsoluteFolder(path);
    // Cleaning has removed the final slash from every folder but the root, which must not become
    // "//".
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

/// Applies --mark=RULE; returns an error or nothing.
QString ApplyMarkRule(const std::optional<QString>& value, TScanOptions& options) {
    // No value means that the option was written without an equals sign; "--mark=" has an empty
    // value and is refused further down as an unknown rule.
    if (!value)
        return QStringLiteral(
            "--mark wants a rule, such as bitrate:lower, folder:PATH or type:EXT");
    // Only the first colon separates, so a path may contain more of them: "folder:/music/a:b"
    // gives the choice "/music/a:b". Without a colon the whole value is the field and the choice
    // is empty, which matches no row of the table.
    const qsizetype colon = value->indexOf(QLatin1Char(':'));
    const QString field = colon < 0 ? *value : value->left(colon);
    const QString choice = colon < 0 ? QString() : value->mid(colon + 1);
    if (colon >= 0 && field == QLatin1String("folder")) {
        // An empty folder would name only tracks without one: most likely a slip.
        if (choice.isEmpty())
            return QStringLiteral("--mark=folder: wants a folder");
        options.MarkRule = kMarkInFolder;
        options.MarkText = MarkFolder(choice);
    } else if (colon >= 0 && field == QLatin1String("type")) {
        // One leading dot is dropped, so ".mp3" and "mp3" make the same rule, and a lone "." is
        // refused as empty.
        const QString type = choice.startsWith(QLatin1Char('.')) ? choice.mid(1) : choice;
        if (type.isEmpty())
            return QStringLiteral("--mark=type: wants a file type, such as mp3");
        options.MarkRule = kMarkOfType;
        options.MarkText = UpperText(type);
    } else {
        const TValueRuleName* found = nullptr;
        // Field and choice must match in the same row: "time:lower" is refused although "lower" is
        // a choice of other fields.
        for (const TValueRuleName& rule : kValueRuleNames)
            if (field == QLatin1String(rule.Field) &&
                (choice == QLatin1String(rule.First) || choice == QLatin1String(rule.Second)))
                found = &rule;
        if (found == nullptr)
            return QStringLiteral("--mark has no rule '%1' (the rules are listed by --help)")
                .arg(*value);
        // "bitrate:lower" gives the row's own code and "bitrate:higher" that code plus 1. The sum
        // is an int, hence the cast back.
        options.MarkRule =
            static_cast<quint8>(found->EvenCode + (choice == QLatin1String(found->First) ? 0 : 1));
        // Clears what an earlier --mark may have left: in "--mark=type:mp3 --mark=size:bigger" the
        // last rule counts and has no text.
        options.MarkText.clear();
    }
    // Reached only with a valid rule, so Mark set means that MarkRule holds a code chosen here.
    options.Mark = true;
    return {};
}

/// Applies --prefer=RULE[,RULE...]; returns an error or nothing.
QString ApplyPreferRules(const std::optional<QString>& value, TScanOptions& options) {
    if (!value)
        return QStringLiteral("--prefer wants keep rules in order, such as "
                              "lossless,bitrate:highest,size:biggest");
    QString error;
    if (!ParseKeepRules(*value, options.PreferRules, error))
        return QStringLiteral("--prefer: %1 (the rules are listed by --help)").arg(error);
    // Folder rules get the same absolute form with a final slash as --mark=folder: does; the other
    // rules keep what the parser gave them.
    for (TKeepRule& rule : options.PreferRules)
        if (rule.By == TKeepBy::Folder)
            rule.Text = MarkFolder(rule.Text);
    options.Prefer = true;
    return {};
}

/// Applies --time-tolerance=N; returns an error or nothing.
QString ApplyTimeTolerance(const std::optional<QString>& value, TScanOptions& options) {
    // At most two characters, all of them plain digits, so the conversion cannot fail or overflow.
    // "05" is read as 5, while "010" is refused for its length and "-1" for its sign. A missing
    // value makes this false before anything reads it.
    const bool digits = value && !value->isEmpty() && value->size() <= 2 &&
                        std::all_of(value->begin(), value->end(), [](QChar c) {
                            return c >= QLatin1Char('0') && c <= QLatin1Char('9');
                        });
    // The number is read only if the digit check passed, so a missing value is never dereferenced
    // here.
    if (!digits || value->toInt() > kMaxTimeTolerance)
        return value ? QStringLiteral("--time-tolerance wants whole seconds from 0 to 10, not '%1'")
                           .arg(*value)
                     : QStringLiteral("--time-tolerance wants whole seconds from 0 to 10");
    options.Criteria.TimeTolerance = value->toInt();
    // A tolerance turns the comparison of durations on by itself, even a tolerance of 0.
    options.Criteria.SameTime = true;
    return {};
}

/// Applies --files=keep|trash|delete; returns an error or nothing.
QString ApplyFileAction(const std::optional<QString>& value, TScanOptions& options) {
    // A missing value compares unequal to every text, so these tests need no check of their own
    // and the last branch is left for "--files" alone.
    if (value == QLatin1String("keep"))
        options.Files = TScanFileAction::Keep;
    else if (value == QLatin1String("trash"))
        options.Files = TScanFileAction::Trash;
    else if (value == QLatin1String("delete"))
        options.Files = TScanFileAction::Delete;
    else if (value)
        return QStringLiteral("--files wants keep, trash or delete, not '%1'").arg(*value);
    else
        return QStringLiteral("--files wants keep, trash or delete");
    return {};
}

/// An option that needs another one; returns an error or nothing.
QString CheckCombinations(const TScanOptions& options, const TGivenOptions& given) {
    // Returns the first conflict only, so the order of the tests decides the message: "--undo
    // --delete" without a rule is told that --delete needs --mark, before the test for --undo is
    // reached.
    if (options.Mark && options.Prefer)
        return QStringLiteral("--prefer and --mark are two ways to mark: give one of them");
    // Tests the recorded option and not MarkExceptOne, since the complaint is about --mark-all
    // having been written. --prefer satisfies it as well as --mark.
    if (given.MarkAll && !options.Mark && !options.Prefer)
        return QStringLiteral("--mark-all goes with --mark");
    if (options.Delete && !options.Mark && !options.Prefer)
        return QStringLiteral("--delete needs --mark: without a rule nothing is marked");
    if (given.Files && !options.Delete)
        return QStringLiteral("--files goes with --delete");
    if (options.Undo && (options.Mark || options.Prefer || options.Delete))
        return QStringLiteral(
            "--undo goes alone: it undoes the last deletion and searches nothing");
    // There are two questions that --yes can answer, the one before a deletion and the one before
    // an undo, so either option will do.
    if (given.Yes && !options.Delete && !options.Undo)
        return QStringLiteral("--yes goes with --delete or --undo");
    if (options.CarryOver && !options.Delete)
        return QStringLiteral("--carry-over goes with --delete");
    return {};
}

/// A similarity percentage: a whole number from 10 to 100.
std::optional<int> ParsePercent(const QString& text) {
    // Three digits at most keep the number within 999, so toInt cannot overflow. "080" is accepted
    // as 80; "007" gives 7 and is refused by the range.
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
    // The comparison is switched on with or without a percentage. Without one the percentage keeps
    // its present setting, so "--name=80 --name" still compares at 80.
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
QString ApplyOption(const QString& argument, TScanArguments& result, TGivenOptions& given) {
    // Splits at the first equals sign only, so a value may contain others, as in
    // "--mark=folder:/a=b".
    const qsizetype equals = argument.indexOf(QLatin1Char('='));
    const QString option = equals < 0 ? argument : argument.left(equals);
    // Keeps a missing value apart from an empty one: "--name" is valid, while "--name=" passes an
    // empty text that ParsePercent refuses.
    const std::optional<QString> value =
        equals < 0 ? std::nullopt : std::optional<QString>(argument.mid(equals + 1));
    // Both names refer into the result, so the helpers below write straight to what the caller
    // gets.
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

    if (option == QLatin1String("--mark"))
        return ApplyMarkRule(value, options);
    if (option == QLatin1String("--prefer"))
        return ApplyPreferRules(value, options);
    if (option == QLatin1String("--time-tolerance"))
        return ApplyTimeTolerance(value, options);
    if (option == QLatin1String("--music-folder")) {
        // An empty folder must be stopped here, because AbsoluteFolder would turn it into the
        // current folder.
        if (!value || value->isEmpty())
            return QStringLiteral("--music-folder wants the folder the library's music is in now");
        options.MusicFolder = AbsoluteFolder(*value);
        return {};
    }
    if (option == QLatin1String("--files")) {
        // Noted even for --files=keep, so that CheckCombinations can ask for --delete.
        given.Files = true;
        return ApplyFileAction(value, options);
    }

    // The options from here on take no value. Each one only selects a flag and what to store in
    // it; the store itself waits until the value check at the end has passed.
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
    } else if (option == QLatin1String("--ignore-version-notes")) {
        flag = &criteria.IgnoreVersionNotes;
    } else if (option == QLatin1String("--via-automation")) {
        flag = &options.ViaAutomation;
    } else if (option == QLatin1String("--mark-all")) {
        // The setting is the reverse of the option: --mark-all clears the flag that spares one
        // track in each group.
        flag = &options.MarkExceptOne;
        flagValue = false;
        given.MarkAll = true;
    } else if (option == QLatin1String("--delete")) {
        flag = &options.Delete;
    } else if (option == QLatin1String("--carry-over")) {
        flag = &options.CarryOver;
    } else if (option == QLatin1String("--undo")) {
        flag = &options.Undo;
    } else if (option == QLatin1String("--yes")) {
        flag = &options.AssumeYes;
        given.Yes = true;
    } else if (option == QLatin1String("--help")) {
        flag = &result.ShowHelp;
    } else if (option == QLatin1String("--version")) {
        flag = &result.ShowVersion;
    } else {
        return QStringLiteral("unknown option '%1'").arg(option);
    }
    // Refuses "--delete=no", which would otherwise switch the deletion on.
    if (value)
        return QStringLiteral("%1 takes no value").arg(option);
    *flag = flagValue;
    return {};
}

/// True when `next` reads as the value of `option` given as a word of its own, as in
/// "--name 80", which would otherwise be taken for the library file.
bool IsSeparateValue(const QString& option, const QString& next) {
    // A word with a leading dash is the next option or a file, so "--name --artist" is left alone.
    if (next.startsWith(QLatin1Char('-')))
        return false;
    // These take numbers, so only a word made entirely of digits is suspected. A library file
    // really called "80" can follow --name as "./80".
    if (option == QLatin1String("--name") || option == QLatin1String("--artist") ||
        option == QLatin1String("--album") || option == QLatin1String("--time-tolerance"))
        return !next.isEmpty() &&
               std::all_of(next.begin(), next.end(), [](QChar c) { return c.isDigit(); });
    if (option == QLatin1String("--format"))
        return next == QLatin1String("text") || next == QLatin1String("json") ||
               next == QLatin1String("csv");
    if (option == QLatin1String("--files"))
        return next == QLatin1String("keep") || next == QLatin1String("trash") ||
               next == QLatin1String("delete");
    // The colon is what tells a rule from a file here; a file name without one goes on to the
    // usual message that --mark wants a rule.
    if (option == QLatin1String("--mark"))
        return next.contains(QLatin1Char(':'));
    if (option == QLatin1String("--prefer")) {
        // The parser serves only as a test here, and the rules and error text it fills in are
        // dropped.
        TKeepRules rules;
        QString error;
        return ParseKeepRules(next, rules, error);
    }
    // --music-folder cannot do without a value, so whatever follows it is taken for one. For
    // options not named above the answer is false, and in "--delete lib.xml" the word stays the
    // library file.
    return option == QLatin1String("--music-folder");
}

} // namespace

// Later options overwrite earlier ones, so "--no-name --name" compares names. When Error is set
// the options may be only partly filled and must not be used.
TScanArguments ParseScanArguments(const QStringList& arguments) {
    TScanArguments result;
    TGivenOptions given;
    QStringList files;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (optionsEnded || argument == QLatin1String("-") ||
            !argument.startsWith(QLatin1Char('-'))) {
            // An empty path would name no file, and must not stand for a default one.
            if (argument.isEmpty())
                result.Error = QStringLiteral("the library file's path is empty");
            // Files are collected and counted after the loop, so a second one is reported with the
            // total and not as a bad option.
            files << argument;
        } else if (argument == QLatin1String("--")) {
            // Every later word is a file from here on, which lets a name begin with a dash.
            optionsEnded = true;
        } else if (argument == QLatin1String("-h")) {
            result.ShowHelp = true;
        } else if (!argument.startsWith(QLatin1String("--"))) {
            // Apart from -h there are no options with a single dash, and letters cannot be joined:
            // "-hv" is unknown as a whole.
            result.Error = QStringLiteral("unknown option '%1'").arg(argument);
        } else if (i + 1 < arguments.size() && IsSeparateValue(argument, arguments[i + 1])) {
            // For "--name 80" the message ends in "--name=80". An option that already has its
            // equals sign matches none of the names in IsSeparateValue, so it never gets here.
            result.Error = QStringLiteral("%1 %2: the value goes after an equals sign, as in %1=%2")
                               .arg(argument, arguments[i + 1]);
        } else {
            result.Error = ApplyOption(argument, result, given);
        }
        // Stops at the first bad word, even when --help was read before it or follows it.
        if (!result.Error.isEmpty())
            return result;
    }
    // Help and version need neither a library file nor options that fit together, so this comes
    // before both checks: "--delete --help" is accepted.
    if (result.ShowHelp || result.ShowVersion)
        return result;
    result.Error = CheckCombinations(result.Options, given);
    if (!result.Error.isEmpty())
        return result;
    // A file is wanted for --undo as well, since its use also names a library.
    if (files.isEmpty())
        result.Error = QStringLiteral("no library file given");
    else if (files.size() > 1)
        result.Error = QStringLiteral("one library file only, not %1").arg(files.size());
    else
        result.Options.LibraryPath = files.front();
    return result;
}

// Written out by hand: nothing here comes from kValueRuleNames or from the limits checked above,
// so a new rule, option or range has to be entered here too.
QString ScanUsageText() {
    return QStringLiteral(
        "Usage: sorrelby-scan [OPTIONS] LIBRARY.xml\n"
        "       sorrelby-scan --undo [--yes] [--format=json] LIBRARY.xml\n"
        "Finds duplicate songs in an iTunes-format library file and prints the groups;\n"
        "marks tracks in every group by a rule and deletes the marked ones when asked.\n"
        "The library file is only read unless --delete or --undo is given.\n"
        "\n"
        "  --name[=PCT], --no-name      compare names (at PCT %, 10 to 100; default on, 100)\n"
        "  --artist[=PCT], --no-artist  compare artists (default on, 100)\n"
        "  --album[=PCT], --no-album    compare albums (default off)\n"
        "  --same-time                  durations must be equal\n"
        "  --time-tolerance=N           durations may differ by up to N seconds (0 to\n"
        "                               10); implies --same-time\n"
        "  --ignore-version-notes       compare names without notes such as\n"
        "                               \"(Remastered 2009)\", \"- 2015 Remaster\",\n"
        "                               \"[Bonus Track]\" or \"(feat. X)\", and artists\n"
        "                               without \"feat. X\"; \"(Live)\" or a remix stays\n"
        "  --ignore-dead                leave out tracks whose file is missing\n"
        "  --via-automation             read track by track through the automation\n"
        "                               interface instead of the XML file\n"
        "  --music-folder=DIR           the library's music folder is now DIR (a library\n"
        "                               from another machine): locations below its\n"
        "                               \"Music Folder\" are looked up below DIR\n"
        "  --format=text|json|csv       output format (default text)\n"
        "  --mark=RULE                  mark, in every group, the tracks RULE names:\n"
        "                                 bitrate:lower|higher, time:shorter|longer,\n"
        "                                 size:smaller|bigger, date-added:recent|older,\n"
        "                                 artwork:no-artwork|has-artwork,\n"
        "                                 rating:lower|higher, play-count:lower|higher\n"
        "                                 (bitrate:lower marks the lower bit rates and\n"
        "                                 keeps the highest), folder:PATH (tracks in\n"
        "                                 PATH or below it), type:EXT (files of that\n"
        "                                 type, such as mp3)\n"
        "  --prefer=RULE[,RULE...]      mark, in every group, every track but the one\n"
        "                               best by the first RULE, ties going to the next:\n"
        "                                 lossless, type:EXT, folder:PATH,\n"
        "                                 bitrate:highest|lowest, time:longest|shortest,\n"
        "                                 size:biggest|smallest,\n"
        "                                 date-added:earliest|latest, artwork:with|without,\n"
        "                                 rating:highest|lowest, play-count:most|least\n"
        "                               (not with --mark)\n"
        "  --mark-all                   mark just what RULE names, which may be every\n"
        "                               track of a group (default: every track of a\n"
        "                               group but the one to keep)\n"
        "  --delete                     delete the marked tracks from the library; asks\n"
        "                               first, on a terminal only\n"
        "  --files=keep|trash|delete    with --delete: keep the tracks' files (default),\n"
        "                               move them to the trash, or delete them for good\n"
        "  --carry-over                 with --delete: in every group with one track left\n"
        "                               unmarked, that track takes over the play and skip\n"
        "                               counts and dates, date added, rating, Loved and\n"
        "                               playlist places of the tracks deleted\n"
        "  --undo                       undo the library's last deletion (again for the\n"
        "                               one before); asks first, on a terminal only\n"
        "  --yes                        with --delete or --undo: do it without asking\n"
        "  -h, --help                   show this text\n"
        "  --version                    show the program's version\n"
        "\n"
        "Exit status: 0 on success (duplicates or none, deleted or declined, all of a\n"
        "deletion undone), 1 when the library cannot be opened or read, a track or a\n"
        "file asked to go cannot be deleted, the library file cannot be rewritten,\n"
        "part of an undo cannot be made or the output cannot be written, 2 for a\n"
        "usage error, for --delete or --undo without --yes when there is no terminal\n"
        "to ask on, and for --undo with nothing to undo, 130 or 143 when interrupted\n"
        "(Ctrl-C or SIGTERM: a search stops and prints nothing; a deletion stops after\n"
        "the track in hand, as Abort does).\n");
}

QString ScanVersionText() {
    // 230 gives 230 / 100 = 2, 23 % 10 = 3 and 230 % 10 = 0, so "2.3.0". The text brings its own
    // line end, as the usage text does.
    return QStringLiteral("sorrelby-scan %1.%2.%3\n")
        .arg(ProgramVersion / 100)
        .arg(ProgramVersion / 10 % 10)
        .arg(ProgramVersion % 10);
}
