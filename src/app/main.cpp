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
#include "app/WindowLook.h"
#include "media/MediaPlayback.h"
#include "util/WorkWhilePumping.h"

#include <QFont>
#include <QFontDatabase>
#include <QIcon>
#include <QSystemSemaphore>

int main(int argc, char** argv) {
    MergeFreedBlocksAsTheyGo();
    OneHeapForEveryThread();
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
        return WhileWindowBusy(mainForm, [&chosen] {
            return ConnectToITunes([chosen] { return OpenLocalLibraryServer(chosen); });
        });
    };
    mainForm.CheckMusicFolder();
    // After the splash window: its folder rule starts at the library's music folder.
    mainForm.SetAutoMarkForm(
        new TFormAutoMark(mainForm.Connection().DefaultMusicFolder, &mainForm));

    mainForm.show();
    return app.exec();
}
