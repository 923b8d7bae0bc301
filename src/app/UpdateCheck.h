#pragma once

#include <QString>

class QWidget;
struct TWebLinks;

/// Downloads url into fileName, which is replaced (an empty fileName reads the body
/// and keeps nothing). The request always goes to the server past any cache, names
/// the program file as its agent and uses the desktop's proxy settings. True when the
/// whole body was read and written; an error status, no answer within timeoutMs or a
/// file that cannot be written give false.
bool FetchUrlToFile(const QString& url, const QString& fileName, int timeoutMs);

/// The n-th field (from 1) of text, fields being separated by any one of the
/// characters of delimiters; empty when text has no such field. A text without
/// delimiters is its own field 1.
QString GetField(const QString& text, int n, const QString& delimiters);

/// The Help menu's "Check for Updates...": fetches the update information into
/// dataFolder + "new.txt" (left there) and compares its version with ProgramVersion;
/// asks whether to download a newer one (Yes opens the download page) or says that
/// there is none. Throws "Cannot retrieve information from internet" when the file
/// cannot be fetched, and "'<digits>' is not a valid integer value" when its version
/// is not made of digits and dots.
void CheckForUpdates(const TWebLinks& links, const QString& dataFolder, QWidget* owner);
