#pragma once

#include <QString>

class QWidget;
struct TDeletionOutcome;
struct TUndoOutcome;

/// Tells the user, after a deletion, what did not happen as asked: a deletion refused
/// or whose library file could not be written (one message that says why and what to
/// do), or the rows whose track or file stayed (one dialog that lists them with their
/// reasons, as file managers list the files that could not go to the trash). Says
/// nothing when everything went.
void ShowDeletionReport(const TDeletionOutcome& outcome, QWidget* parent);

/// The message for a deletion that changed nothing: its reason and what to do.
QString DeletionFailureText(const QString& failure);

/// Tells the user, after an undo, what could not come back: an undo that changed
/// nothing in a message with its reason, the parts that stayed out in one list.
void ShowUndoReport(const TUndoOutcome& outcome, QWidget* parent);
