#include "cli/ScanCommand.h"

#include "cli/ScanOutput.h"
#include "library/LocalLibraryServer.h"
#include "run/SearchRun.h"
#include "search/ResultSink.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <unistd.h>

namespace {

void Write(std::FILE* stream, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    std::fflush(stream);
}

/// The console's side of a run: progress on a terminal, messages as lines.
class TScanView : public ISearchView {
public:
    explicit TScanView(std::FILE* err) : err_(err), showProgress_(isatty(fileno(err)) != 0) {}

    QString AccessMessage;

    void ShowRunningLook() override {}
    void SetProgress(int position) override {
        if (!showProgress_)
            return;
        Write(err_, QStringLiteral("\rSearching... %1%").arg(position, 3));
        progressShown_ = true;
    }
    void PumpEvents() override { QCoreApplication::processEvents(); }
    void ShowResults() override {}
    void ShowIdleLook(bool) override {
        if (progressShown_)
            Write(err_, QStringLiteral("\n"));
        progressShown_ = false;
    }
    void ShowFinishedLook() override {}
    void ShowAccessFailed(const QString& message) override { AccessMessage = message; }
    // The text output says so itself; json and csv stay machine-readable.
    void ShowNoDuplicatesFound() override {}

private:
    std::FILE* err_;
    bool showProgress_;
    bool progressShown_ = false;
};

void ReportError(std::FILE* err, const QString& message) {
    Write(err, QStringLiteral("sorrelby-scan: %1\n").arg(message));
}

} // namespace

int RunScan(const TScanOptions& options, std::FILE* out, std::FILE* err) {
    TLibraryServerOptions serverOptions;
    serverOptions.LibraryPath = QFileInfo(options.LibraryPath).absoluteFilePath();
    TITunesConnection connection =
        ConnectToITunes([&serverOptions] { return OpenLocalLibraryServer(serverOptions); });
    if (!connection.Connected()) {
        ReportError(err, connection.ErrorMessage);
        return 1;
    }
    if (options.ViaAutomation)
        connection.ITunesMajorVersion = 9;

    TScanView view(err);
    TResultList results;
    TSearchRun run(view, results, options.Criteria, std::move(connection));
    try {
        run.SearchBtnClick();
    } catch (const std::exception& error) {
        ReportError(err, QString::fromUtf8(error.what()));
        return 1;
    }
    if (run.AccessFailed()) {
        ReportError(err, run.AccessError().isEmpty() ? view.AccessMessage : run.AccessError());
        return 1;
    }
    Write(out, FormatScanResults(options.Format, results.Rows(), run.GroupedTrackCount()));
    return 0;
}

int ScanMain(const QStringList& arguments, std::FILE* out, std::FILE* err) {
    const TScanArguments parsed = ParseScanArguments(arguments);
    if (parsed.ShowHelp) {
        Write(out, ScanUsageText());
        return 0;
    }
    if (!parsed.Error.isEmpty()) {
        ReportError(err, parsed.Error);
        Write(err, QStringLiteral("Try 'sorrelby-scan --help' for more information.\n"));
        return 2;
    }
    return RunScan(parsed.Options, out, err);
}
