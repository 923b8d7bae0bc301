#include "app/AutoMarkForm.h"
#include "app/CriteriaForm.h"
#include "app/DeleteDialogForm.h"
#include "app/ErrorReport.h"
#include "app/LibraryHost.h"
#include "app/ProcessListForm.h"
#include "app/QuitSignals.h"
#include "app/SorrelbyMainForm.h"
#include "app/SplashForm.h"
#include "app/Translations.h"
#include "media/MediaPlayback.h"
#include "util/WorkWhilePumping.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QIcon>
#include <QSystemSemaphore>

namespace {

/// A load's pumps paint the window; how often they come.
constexpr int kLoadPumpMs = 10;

/// The window disabled, under the busy cursor, while it lasts.
class TBusyWindow {
public:
    explicit TBusyWindow(QWidget& window) : window_(window) {
        window_.setEnabled(false);
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~TBusyWindow() {
        QApplication::restoreOverrideCursor();
        window_.setEnabled(true);
    }
    TBusyWindow(const TBusyWindow&) = delete;
    TBusyWindow& operator=(const TBusyWindow&) = delete;

private:
    QWidget& window_;
};

} // namespace

int main(int argc, char** argv) {
    // Created and held, never examined: a second copy runs like the first.
    QSystemSemaphore mutex(QStringLiteral("Marrowick_Sorrelby"), 1, QSystemSemaphore::Open);

    TMediaPlayback::SelectBackend();
    TSorrelbyApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("sorrelby"));
    QGuiApplication::setDesktopFileName(QStringLiteral("sorrelby"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/sorrelby.svg")));
    InstallTranslations(app, ProgramFolderPath());
    // The desktop's own sans-serif family at the size the windows were laid out for.
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSize(8);
    QApplication::setFont(font);

    // Before the main window, whose library connection plays through it.
    TProgramLibraryHost host;
    TFormSorrelbyMain mainForm;
    mainForm.SetDeleteDialogs(new TFormDeleteDialog(&mainForm), new TformProcessingList(&mainForm));
    mainForm.SetCriteriaForm(new TFormCriteria(&mainForm));

    // From here on, logout or kill ends the program as the close box ends it.
    TQuitSignals quitSignals;
    QObject::connect(&quitSignals, &TQuitSignals::Quit, &mainForm,
                     [&mainForm](int) { mainForm.CloseOnSignal(); });

    TLibraryServerOptions serverOptions;
    serverOptions.Host = &host;
    serverOptions.RememberLibraryPath = true;
    {
        TFormSplash splash([&serverOptions] { return OpenLocalLibraryServer(serverOptions); },
                           [&mainForm](int context) { mainForm.ApplicationEvents1Help(context); });
        splash.exec();
        mainForm.SetConnection(splash.Connection());
    }
    if (mainForm.ClosingOnSignal())
        return 0;
    mainForm.ChooseLibrary = [&serverOptions, &host, &mainForm] {
        TLibraryServerOptions chosen = serverOptions;
        chosen.LibraryPath = host.AskForLibraryFile();
        if (chosen.LibraryPath.isEmpty())
            return TITunesConnection();
        // Loading a large library takes seconds: the window keeps painting, and takes
        // no input until the library is open.
        const TBusyWindow busy(mainForm);
        const auto connect = [&chosen] {
            return ConnectToITunes([chosen] { return OpenLocalLibraryServer(chosen); });
        };
        return WorkWhilePumping(
            connect, [] { QCoreApplication::processEvents(); }, kLoadPumpMs);
    };
    mainForm.CheckMusicFolder();
    // After the splash window: its folder rule starts at the library's music folder.
    mainForm.SetAutoMarkForm(
        new TFormAutoMark(mainForm.Connection().DefaultMusicFolder, &mainForm));

    mainForm.show();
    return app.exec();
}
