/*
 * Chooses one language from the desktop's ordered list and derives from it the translation files
 * to install and the guide page to show. Installing and guide lookup make the same choice, so both
 * follow the same list. An empty language stands for English throughout.
 */
#include "app/Translations.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace {

/// "de" of "de-DE", "de_DE" or "de".
QString LanguageOf(const QString& uiLanguage) {
    return uiLanguage.section(u'-', 0, 0).section(u'_', 0, 0).toLower();
}

QString ProgramTranslation(const QString& programFolder, const QString& language) {
    // The folder has to end with a slash already: nothing is put between it and "translations".
    return programFolder + QStringLiteral("translations/sorrelby_%1.qm").arg(language);
}

void Install(QCoreApplication& app, const QString& path) {
    auto* translator = new QTranslator(&app);
    // Only a loaded translator reaches the application; a failed one is deleted at once, so a
    // missing Qt file does not disturb the program's own texts.
    if (translator->load(path))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
}

} // namespace

QString TranslationLanguage(const QStringList& uiLanguages, const QString& programFolder) {
    for (const QString& uiLanguage : uiLanguages) {
        const QString language = LanguageOf(uiLanguage);
        // English ends the search: with "fr", "en", "de" and no French file, German is never
        // tried.
        if (language == u"en" || language == u"c")
            return {};
        if (QFileInfo(ProgramTranslation(programFolder, language)).isFile())
            return language;
    }
    return {};
}

void InstallTranslations(QCoreApplication& app, const QString& programFolder) {
    const QString language = TranslationLanguage(QLocale().uiLanguages(), programFolder);
    if (language.isEmpty())
        return;
    Install(app, ProgramTranslation(programFolder, language));
    Install(app, QLibraryInfo::path(QLibraryInfo::TranslationsPath) +
                     QStringLiteral("/qtbase_%1.qm").arg(language));
}

QString GuidePagePath(const QString& programFolder) {
    const QString language = TranslationLanguage(QLocale().uiLanguages(), programFolder);
    if (!language.isEmpty()) {
        const QString page = programFolder + QStringLiteral("help/guide.%1.html").arg(language);
        if (QFileInfo(page).isFile())
            return page;
    }
    return programFolder + QStringLiteral("help/guide.html");
}
