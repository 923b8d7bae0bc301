/*
 * Command-line front end of the library generator. It turns the arguments into a TArguments, makes
 * the output folder, generates the tracks in memory, writes them as XML and then, if asked,
 * creates the files for the same tracks. The order matters: the default music folder depends on
 * the output path and must be set before generation, and files are created only once the XML is
 * written. Results go to stdout and problems to stderr; the exit code is 0 on success, 1 when
 * writing fails and 2 for a wrong command line.
 */
#include "genlibrary/DemoAudio.h"
#include "genlibrary/LibraryGenerator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QTextStream>

#include <cstdio>
#include <optional>

namespace {

constexpr int kUsageExit = 2;
// The share of tracks left without a file, used for placeholders and demo audio alike. The usage
// text states it as about 3 %, so change both together.
constexpr double kMissingShare = 0.03;

const char kUsage[] =
    "Usage: sorrelby-genlib --output PATH [options]\n"
    "Writes a realistic iTunes-format library XML file with duplicate songs.\n"
    "\n"
    "  --output PATH          the library file to write (required)\n"
    "  --tracks N             number of tracks (default 2000)\n"
    "  --seed S               seed; the same seed gives the same library (default 1)\n"
    "  --duplicates FRACTION  share of tracks that are variants of another, 0 to 1 (default 0.15)\n"
    "  --stress               titles only from 200 common words, 1 to 5 words each\n"
    "  --crlf                 Windows line endings\n"
    "  --name-first           the older name-first key order\n"
    "  --music-folder DIR     where the files go and locations point (default: Music\n"
    "                         beside the output)\n"
    "  --location-folder URL  a library moved from another machine: locations and the\n"
    "                         Music Folder name this folder URL instead, such as\n"
    "                         file://localhost/C:/Users/Ann/Music/iTunes/iTunes%20Media/\n"
    "  --create-files         create small placeholder files, leaving about 3 % missing\n"
    "  --demo                 a demo library: a few seconds of real audio in every file\n"
    "                         (MP3, FLAC, Ogg Vorbis, WAV; encoded with gst-launch-1.0),\n"
    "                         about 3 % left missing, Music beside the output\n"
    "  --help                 this text\n";

// Options goes to the generator and the XML writer; the other fields steer main alone.
struct TArguments {
    TGenOptions Options;
    QString Output;
    // Keeps a folder given by the user from being replaced by the default beside the output.
    bool MusicFolderGiven = false;
    bool CreateFiles = false;
    bool Demo = false;
};

// Returns the exit code, so main can return the call directly. An empty problem prints the usage
// text alone.
int Usage(const QString& problem) {
    QTextStream err(stderr);
    if (!problem.isEmpty())
        err << "sorrelby-genlib: " << problem << "\n";
    err << kUsage;
    return kUsageExit;
}

/// Parses the command line; an error text when it is wrong.
std::optional<QString> ParseArguments(const QStringList& args, TArguments& parsed) {
    // The usage text names this default too, so the two must stay equal.
    parsed.Options.TrackCount = 2000;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& arg = args[i];
        // Takes the argument after the option and moves i past it, so the loop does not read the
        // value as an option: in "--tracks 50", 50 is consumed here. It returns false when the
        // option comes last. Any following text counts as the value, even one that starts with
        // dashes.
        auto value = [&](QString& out) -> bool {
            if (i + 1 >= args.size())
                return false;
            out = args[++i];
            return true;
        };
        QString text;
        bool ok = false;
        if (arg == QLatin1String("--tracks")) {
            if (!value(text))
                return QStringLiteral("--tracks needs a number");
            parsed.Options.TrackCount = text.toInt(&ok);
            // toInt gives 0 for text it cannot read, so ok is what tells "abc" from a valid 0.
            if (!ok || parsed.Options.TrackCount < 0 || parsed.Options.TrackCount > 10000000)
                return QStringLiteral("--tracks must be a whole number from 0 to 10000000");
        } else if (arg == QLatin1String("--seed")) {
            if (!value(text))
                return QStringLiteral("--seed needs a number");
            parsed.Options.Seed = text.toUInt(&ok);
            if (!ok)
                return QStringLiteral("--seed must be a whole number from 0 to 4294967295");
        } else if (arg == QLatin1String("--duplicates")) {
            if (!value(text))
                return QStringLiteral("--duplicates needs a fraction");
            parsed.Options.DuplicateShare = text.toDouble(&ok);
            // The range test is written as a negated "inside" check because comparisons with NaN
            // are false: NaN is rejected here, while a test for below 0 or above 1 would let it
            // through.
            if (!ok ||
                !(parsed.Options.DuplicateShare >= 0.0 && parsed.Options.DuplicateShare <= 1.0))
                return QStringLiteral("--duplicates must be a fraction from 0 to 1");
        } else if (arg == QLatin1String("--output")) {
            if (!value(parsed.Output) || parsed.Output.isEmpty())
                return QStringLiteral("--output needs a path");
        } else if (arg == QLatin1String("--music-folder")) {
            if (!value(text) || text.isEmpty())
                return QStringLiteral("--music-folder needs a folder");
            // Made absolute against the current folder, so the stored path no longer depends on
            // where the program was started.
            parsed.Options.MusicFolder = QDir::cleanPath(QFileInfo(text).absoluteFilePath());
            parsed.MusicFolderGiven = true;
        } else if (arg == QLatin1String("--location-folder")) {
            if (!value(text) || !text.startsWith(QLatin1String("file://")))
                return QStringLiteral("--location-folder needs a folder's file URL");
            parsed.Options.LocationFolderUrl = text;
        } else if (arg == QLatin1String("--stress")) {
            parsed.Options.StressVocabulary = true;
        } else if (arg == QLatin1String("--crlf")) {
            parsed.Options.Crlf = true;
        } else if (arg == QLatin1String("--name-first")) {
            parsed.Options.NameFirstKeys = true;
        } else if (arg == QLatin1String("--create-files")) {
            parsed.CreateFiles = true;
        } else if (arg == QLatin1String("--demo")) {
            // A demo implies file creation; main then uses Demo to choose real audio over
            // placeholders.
            parsed.CreateFiles = true;
            parsed.Demo = true;
            parsed.Options.PlayableFormats = true;
        } else {
            return QStringLiteral("unknown argument %1").arg(arg);
        }
    }
    // Checked after the loop, so --output may stand anywhere among the options.
    if (parsed.Output.isEmpty())
        return QStringLiteral("--output is required");
    return std::nullopt;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    // Looked for before parsing, so help appears even beside wrong or incomplete arguments, on
    // stdout and with exit code 0.
    if (args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"))) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    TArguments parsed;
    // A value here means failure: ParseArguments returns an error text, or nullopt when all is
    // well.
    if (const auto problem = ParseArguments(args, parsed))
        return Usage(*problem);

    QTextStream out(stdout);
    QTextStream err(stderr);
    const QFileInfo output(parsed.Output);
    const QString outputPath = output.absoluteFilePath();
    // Creates missing parent folders too, and succeeds when the folder already exists.
    if (!QDir().mkpath(output.absolutePath())) {
        err << "sorrelby-genlib: cannot create the folder " << output.absolutePath() << "\n";
        return 1;
    }
    // For an output of /tmp/a/lib.xml this gives /tmp/a/Music.
    if (!parsed.MusicFolderGiven)
        parsed.Options.MusicFolder =
            QDir::cleanPath(output.absolutePath() + QStringLiteral("/Music"));

    const std::vector<TGenTrack> tracks = GenerateTracks(parsed.Options);
    if (!WriteLibraryXml(tracks, parsed.Options, outputPath)) {
        err << "sorrelby-genlib: cannot write " << outputPath << "\n";
        return 1;
    }

    int variants = 0, videos = 0, remote = 0, urls = 0;
    // The tests are independent, so a variant that is also a video adds to both counts. A
    // VariantOf of 0 marks a track that is no variant.
    for (const TGenTrack& track : tracks) {
        variants += track.VariantOf != 0 ? 1 : 0;
        videos += track.IsVideo ? 1 : 0;
        remote += track.TrackType == QLatin1String("Remote") ? 1 : 0;
        urls += track.TrackType == QLatin1String("URL") ? 1 : 0;
    }
    out << "Wrote " << tracks.size() << " tracks to " << outputPath << "\n"
        << "  " << variants << " variants of other tracks, " << videos << " videos, " << remote
        << " remote, " << urls << " URL tracks; seed " << parsed.Options.Seed << "\n"
        << "  music folder " << parsed.Options.MusicFolder << "\n";

    if (parsed.CreateFiles) {
        // Both creators return the same report type, so the lines below serve either mode.
        const TGenFileReport report = parsed.Demo ? CreateAudioTrackFiles(tracks, kMissingShare)
                                                  : CreateTrackFiles(tracks, kMissingShare);
        out << "  created " << report.Created
            << (parsed.Demo ? " audio files" : " placeholder files");
        if (report.Existing > 0)
            out << ", left " << report.Existing << " existing files alone";
        out << ", left " << report.LeftMissing << " missing (dead tracks)\n";
        // The counts are printed first, so a run that stopped with an error still shows what it
        // created. The flush puts them out before the message on the other stream.
        if (!report.Error.isEmpty()) {
            out.flush();
            err << "sorrelby-genlib: " << report.Error << "\n";
            return 1;
        }
    }
    if (parsed.Demo)
        out << "Search it: sorrelby-scan \"" << outputPath << "\"\n";
    return 0;
}
