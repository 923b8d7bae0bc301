// Takes the pictures of the program that the guide and the developers look at:
// the main window in its three looks, and every dialog, rendered as a user sees
// them. Run it through scripts/screenshots.sh, which gives it a display (Xvfb).
#include "app/AboutForm.h"
#include "app/AutoMarkForm.h"
#include "app/CriteriaForm.h"
#include "app/DeleteDialogForm.h"
#include "app/ErrorReport.h"
#include "app/GuideForm.h"
#include "app/ProcessListForm.h"
#include "app/ResultsView.h"
#include "app/SorrelbyMainForm.h"
#include "app/SplashForm.h"
#include "app/Translations.h"
#include "library/LocalLibraryServer.h"
#include "results/MarkingWalkers.h"
#include "results/ResultsModel.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFontDatabase>
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTextStream>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <functional>

namespace {

/// The size the main window is shown at: Xvfb has no window manager to maximise it.
constexpr QSize kWindowSize(1180, 720);

/// The window's control named objectName.
template <typename T> T* Child(const QObject& parent, const char* objectName) {
    return parent.findChild<T*>(QString::fromLatin1(objectName));
}

/// Lets the window system lay out and paint what was just shown.
void Settle(int ms = 150) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

class TShots {
public:
    explicit TShots(QString folder) : folder_(std::move(folder)) {}

    void Take(QWidget* widget, const QString& name) {
        Settle();
        const QString path = folder_ + QLatin1Char('/') + name + QStringLiteral(".png");
        if (widget->grab().save(path))
            QTextStream(stdout) << path << "\n";
        else
            QTextStream(stderr) << "cannot write " << path << "\n";
    }

private:
    QString folder_;
};

/// Takes the next modal window of type TWindow that comes up while the caller waits
/// in it, then closes it with close.
template <typename TWindow>
void TakeWhenShown(TShots& shots, const QString& name, std::function<void(TWindow&)> close) {
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, &shots, name, close = std::move(close)] {
        auto* window = qobject_cast<TWindow*>(QApplication::activeModalWidget());
        if (window == nullptr || !window->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        shots.Take(window, name);
        close(*window);
    });
    timer->start();
}

/// The first row from `from` on whose track has a file and at least `stars` stars,
/// else `from`.
int RowWithStars(const TResultsModel& results, int stars, int from) {
    for (int row = from; row < results.rowCount(); ++row) {
        if (results.Row(row).Rating >= stars * 20 && !results.Row(row).IsDeadTrack)
            return row;
    }
    return from;
}

int FirstDeadRow(const TResultsModel& results) {
    for (int row = 0; row < results.rowCount(); ++row) {
        if (results.Row(row).IsDeadTrack)
            return row;
    }
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    TSorrelbyApplication app(argc, argv);
    // The desktop's language, as the program takes it (LANGUAGE=de for the German pictures).
    InstallTranslations(app, QStringLiteral(SORRELBY_PROGRAM_FOLDER "/"));
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 3) {
        std::fputs("Usage: sorrelby-screenshots OUTPUT_FOLDER LIBRARY.xml\n", stderr);
        return 2;
    }
    const QString folder = QFileInfo(args[1]).absoluteFilePath();
    QDir().mkpath(folder);
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSize(8);
    QApplication::setFont(font);
    TShots shots(folder);

    TLibraryServerOptions serverOptions;
    serverOptions.LibraryPath = args[2];
    const TITunesFactory factory = [&serverOptions] {
        return OpenLocalLibraryServer(serverOptions);
    };

    // The program's own folder in the build, where its files are placed beside it.
    TFormSorrelbyMain form(QStringLiteral(SORRELBY_PROGRAM_FOLDER "/"));
    form.SetDeleteDialogs(new TFormDeleteDialog(&form), new TformProcessingList(&form));
    form.SetCriteriaForm(new TFormCriteria(&form));
    {
        // The splash as it looks while connecting; its attempt is not started here.
        TFormSplash splash(factory, {});
        splash.ConnectTimer->stop();
        splash.show();
        shots.Take(&splash, QStringLiteral("splash"));
    }
    form.SetConnection(ConnectToITunes(factory));
    if (!form.Connection().Connected()) {
        QTextStream(stderr) << form.Connection().ErrorMessage << "\n";
        return 1;
    }
    form.SetAutoMarkForm(new TFormAutoMark(form.Connection().DefaultMusicFolder, &form));
    form.show();
    Settle(400);
    form.resize(kWindowSize);
    shots.Take(&form, QStringLiteral("idle"));

    TFormCriteria& criteria = *form.CriteriaForm();
    criteria.show();
    shots.Take(&criteria, QStringLiteral("search-criteria"));
    Child<QTabWidget>(criteria, "criteriaPages")->setCurrentIndex(1);
    shots.Take(&criteria, QStringLiteral("search-options"));
    Child<QTabWidget>(criteria, "criteriaPages")->setCurrentIndex(0);
    criteria.hide();

    // The running look, taken at the search's first event pump.
    bool runningTaken = false;
    QTimer::singleShot(0, &form, [&] {
        shots.Take(&form, QStringLiteral("running"));
        runningTaken = true;
    });
    form.SearchBtnClick();
    if (!runningTaken)
        QTextStream(stderr) << "the search ended before its first pump: no running picture\n";

    // Results with ticks by a rule, a selected row with stars and a dead track in view.
    TResultsModel& results = form.Results();
    MarkByCriterion(results, kMarkLowerBitrate, true);
    form.RefreshInfoLabel();
    const int dead = FirstDeadRow(results);
    const int top = dead > 8 ? dead - 8 : 0;
    Child<TResultsView>(form, "VST")
        ->scrollTo(results.index(top, ColName), QAbstractItemView::PositionAtTop);
    const int starred = RowWithStars(results, 3, top);
    Child<TResultsView>(form, "VST")
        ->selectionModel()
        ->select(results.index(starred, ColName),
                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    shots.Take(&form, QStringLiteral("results"));

    TFormAutoMark& autoMark = *form.AutoMarkForm();
    autoMark.RefreshTypeList(results);
    autoMark.show();
    shots.Take(&autoMark, QStringLiteral("automark"));
    autoMark.hide();

    TFormDeleteDialog& confirmation = *form.DeleteDialog();
    confirmation.show();
    shots.Take(&confirmation, QStringLiteral("delete-confirm"));
    Child<QCheckBox>(confirmation, "delFileCK")->setChecked(true);
    shots.Take(&confirmation, QStringLiteral("delete-confirm-files"));
    confirmation.hide();

    TformProcessingList& progress = *form.ProgressWindow();
    progress.setWindowTitle(QCoreApplication::translate("TFormSorrelbyMain", "Deleting.."));
    progress.show();
    progress.StartTimer->stop();
    progress.onProcessingList(40, 4, 10);
    shots.Take(&progress, QStringLiteral("progress"));
    progress.hide();

    // The Help menu's windows: the guide at its start and at the duplicate rules.
    TakeWhenShown<TformGuide>(shots, QStringLiteral("guide"), [&shots](TformGuide& guide) {
        Child<QTextBrowser>(guide, "WebBrowser")->scrollToAnchor(QStringLiteral("duplicate"));
        shots.Take(&guide, QStringLiteral("guide-duplicate"));
        guide.done(0);
    });
    Child<QAction>(form, "GuideItem")->trigger();
    TakeWhenShown<TformAbout>(shots, QStringLiteral("about"),
                              [](TformAbout& about) { about.FormClick(); });
    Child<QAction>(form, "AboutItem")->trigger();

    // The update check's three answers, from an update file of our own.
    QTemporaryDir updates;
    form.DataFolder = updates.path() + QLatin1Char('/');
    form.WebLinks.Open = [](const QUrl&) {};
    const auto check = [&](const QString& name, const QByteArray& updateFile) {
        const QString served = updates.filePath(QStringLiteral("served.txt"));
        QFile file(served);
        if (!updateFile.isNull() && file.open(QIODevice::WriteOnly))
            file.write(updateFile);
        file.close();
        form.WebLinks.Settings.UpdateInfoUrl =
            QUrl::fromLocalFile(updateFile.isNull() ? served + QStringLiteral(".none") : served)
                .toString();
        TakeWhenShown<QMessageBox>(shots, name, [](QMessageBox& box) {
            box.button(box.button(QMessageBox::No) ? QMessageBox::No : QMessageBox::Ok)->click();
        });
        Child<QAction>(form, "CheckForUpdatesItem")->trigger();
    };
    check(QStringLiteral("update-newer"), "2.3.1;2011-05-02\r\nFaster search in large "
                                          "libraries\r\nReads iTunes 10.3 library files\r\n");
    check(QStringLiteral("update-none"), "2.3.0;2011-01-10\r\n");
    check(QStringLiteral("update-failed"), QByteArray());
    return 0;
}
