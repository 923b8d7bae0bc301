/*
 * Turns the outcome of a deletion or an undo into one modal window at most. Both report functions
 * test the failure text first and, when there is one, show it in a message box and stop. Otherwise
 * they gather the lines to tell, return silently when there are none, and hand the rest to the
 * same list dialog.
 */
#include "app/DeletionReport.h"

#include "app/ErrorReport.h"
#include "results/DeletionJob.h"
#include "results/UndoDeletion.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace {

/// Lists the rows that did not go: plain text, scrollable.
class TDeletionProblemsDialog : public QDialog {
public:
    TDeletionProblemsDialog(const QString& heading, const QStringList& problems, QWidget* parent)
        : QDialog(parent) {
        setObjectName(QStringLiteral("DeletionProblemsDialog"));
        setWindowTitle(QString::fromLatin1(kApplicationTitle));
        auto* layout = new QVBoxLayout(this);
        auto* label = new QLabel(heading, this);
        // Set outright, since a QLabel otherwise guesses from the content whether to render it as
        // markup.
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        layout->addWidget(label);
        auto* list = new QPlainTextEdit(this);
        list->setObjectName(QStringLiteral("problemsEdit"));
        list->setReadOnly(true);
        // Each entry keeps to one line; a long one is reached by scrolling sideways.
        list->setLineWrapMode(QPlainTextEdit::NoWrap);
        list->setPlainText(problems.join(u'\n'));
        // The context is spelled out because the class has no Q_OBJECT: its own tr() would look
        // the text up under QDialog.
        list->setAccessibleName(
            QCoreApplication::translate("TDeletionReport", "Songs that did not go"));
        layout->addWidget(list, 1);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        layout->addWidget(buttons);
        resize(620, 300);
    }
};

} // namespace

// The one reason passed on without the advice is recognised by its translated text, so it matches
// only while the failure was translated in the same context and language; otherwise it gets the
// longer message.
QString DeletionFailureText(const QString& failure) {
    if (failure == QCoreApplication::translate("TDeletionJob", kLibraryChangedSinceSearch))
        return failure;
    return QCoreApplication::translate(
               "TDeletionReport",
               "%1\n\nNo song was deleted and no file was touched; the marked songs "
               "are still marked. Make sure the folder of the library file can be "
               "written to and its disk has room, then press Delete again.")
        .arg(failure);
}

void ShowDeletionReport(const TDeletionOutcome& outcome, QWidget* parent) {
    if (!outcome.Failure.isEmpty()) {
        ShowMessageBox(QMessageBox::Warning, DeletionFailureText(outcome.Failure), QMessageBox::Ok,
                       parent);
        return;
    }
    QStringList problems = DeletionProblems(outcome);
    // Groups whose kept copy could not take over the history are told too, with why.
    QStringList notCarried;
    for (const TCarryOverGroup& group : outcome.CarryOver)
        if (!group.CarriedOver)
            notCarried << QCoreApplication::translate("TDeletionReport",
                                                      "Group %1: nothing carried over, %2")
                              .arg(group.GroupNo)
                              .arg(group.Reason);
    if (problems.isEmpty() && notCarried.isEmpty())
        return;
    // Each group that failed has added one line, so the difference counts those that succeeded: 5
    // groups with 2 lines give 3. A result of 0 takes the plural text.
    const auto carried = static_cast<int>(outcome.CarryOver.size()) - notCarried.size();
    const QString carryHeading =
        carried == 1 ? QCoreApplication::translate(
                           "TDeletionReport",
                           "1 group carried its history over to the kept copy; these did not:")
                     : QCoreApplication::translate("TDeletionReport",
                                                   "%1 groups carried their history over to the "
                                                   "kept copy; these did not:")
                           .arg(carried);
    QString heading;
    if (problems.isEmpty()) {
        heading = carryHeading;
        problems = notCarried;
    } else {
        // Chosen before the history lines are appended below, because the size must count only the
        // deletion problems: 1 problem with a total of 12 gives "Of the 12 marked songs, one did
        // not go as asked:", even when groups follow in the list.
        heading = problems.size() == 1
                      ? QCoreApplication::translate(
                            "TDeletionReport", "Of the %1 marked songs, one did not go as asked:")
                            .arg(outcome.Total)
                      : QCoreApplication::translate(
                            "TDeletionReport", "Of the %1 marked songs, these did not go as asked:")
                            .arg(outcome.Total);
        // The empty entry becomes a blank line when the list is joined, which sets the history
        // part and its heading apart.
        if (!notCarried.isEmpty())
            problems << QString() << carryHeading << notCarried;
    }
    TDeletionProblemsDialog dialog(heading, problems, parent);
    dialog.exec();
}

void ShowUndoReport(const TUndoOutcome& outcome, QWidget* parent) {
    if (!outcome.Failure.isEmpty()) {
        ShowMessageBox(QMessageBox::Warning,
                       QCoreApplication::translate("TDeletionReport", "Nothing was undone: %1")
                           .arg(outcome.Failure),
                       QMessageBox::Ok, parent);
        return;
    }
    if (outcome.Problems.isEmpty())
        return;
    TDeletionProblemsDialog dialog(
        QCoreApplication::translate("TDeletionReport",
                                    "The deletion was undone, but these could not come back:"),
        outcome.Problems, parent);
    dialog.exec();
}
