/*
 * Makes one attempt to obtain the player's automation object and records the outcome in a plain
 * struct, so creation errors come back as text. Creation comes first and a caught failure there
 * returns early; only then are version and library path read, and the two text helpers derive the
 * major version and music folder from them.
 */
#include "run/ITunesConnection.h"

#include <QCoreApplication>

#include <exception>
#include <new>

TITunesConnection ConnectToITunes(const TITunesFactory& factory) {
    TITunesConnection connection;
    try {
        // Calling an empty std::function would throw std::bad_function_call, which the
        // std::exception handler would mark as FailedOtherwise; testing first keeps that flag
        // false.
        if (!factory)
            throw EAutomationError(
                QCoreApplication::translate("TITunesConnection", "No media player is available"));
        connection.iTunesApp = factory();
        if (!connection.iTunesApp)
            throw EAutomationError(QCoreApplication::translate(
                "TITunesConnection", "The media player could not be created"));
    } catch (const EAutomationError& error) {
        connection.iTunesApp.reset();
        connection.ErrorMessage = error.Message();
        return connection;
    } catch (const std::bad_alloc&) {
        connection.iTunesApp.reset();
        connection.ErrorMessage = QCoreApplication::translate(
            "TITunesConnection", "There is not enough memory to open the library");
        connection.FailedOtherwise = true;
        return connection;
    } catch (const std::exception& error) {
        connection.iTunesApp.reset();
        connection.ErrorMessage =
            QCoreApplication::translate("TITunesConnection", "The library cannot be opened: %1")
                .arg(QString::fromUtf8(error.what()));
        connection.FailedOtherwise = true;
        return connection;
    }
    // A player that cannot say its version or library path is still usable through
    // automation, so these failures only leave the later values empty.
    try {
        connection.iTunesVersionText = connection.iTunesApp->Version();
        connection.LibraryXmlPath = connection.iTunesApp->LibraryXMLPath();
        connection.DefaultMusicFolder = MusicFolderFromLibraryPath(connection.LibraryXmlPath);
        // Parsed last, so if reading the path throws, this stays 0 although the version text is
        // already set.
        connection.ITunesMajorVersion = MajorVersionFromText(connection.iTunesVersionText);
    } catch (const EAutomationError&) {
    }
    return connection;
}

int MajorVersionFromText(const QString& versionText) {
    const qsizetype dot = versionText.indexOf(QLatin1Char('.'));
    if (dot < 0)
        return 0;
    bool ok = false;
    // For "12.9.5" the dot is at 2 and "12" gives 12; for ".5" the empty text fails to convert.
    const int major = versionText.left(dot).toInt(&ok);
    return ok ? major : 0;
}

QString MusicFolderFromLibraryPath(const QString& libraryXmlPath) {
    const qsizetype slash = libraryXmlPath.lastIndexOf(QLatin1Char('/'));
    // "/a/b.xml" has its last slash at 2, so left(3) keeps "/a/"; with no slash, -1 + 1 keeps
    // nothing.
    return libraryXmlPath.left(slash + 1) + QStringLiteral("iTunes Music/");
}
