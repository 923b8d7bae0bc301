#pragma once

#include <QString>
#include <QStringList>

class QCoreApplication;

/// Of the desktop's languages in order (uiLanguages: "de-DE", "en", ...), the first
/// that is English or that has a translation in programFolder + "translations/"
/// ("de"); empty for English, or when none has one. English asked for first wins
/// over a translation further down.
QString TranslationLanguage(const QStringList& uiLanguages, const QString& programFolder);

/// Installs the translations of the desktop's language (LANGUAGE, LC_ALL,
/// LC_MESSAGES, LANG) as TranslationLanguage picks it: the program's, and Qt's own
/// for its standard buttons and dialogs when Qt's translations are installed.
/// English installs none and the texts stay as they are.
void InstallTranslations(QCoreApplication& app, const QString& programFolder);

/// The guide page in the language the window speaks (programFolder +
/// "help/guide.<language>.html") when there is one, else the English
/// programFolder + "help/guide.html".
QString GuidePagePath(const QString& programFolder);
