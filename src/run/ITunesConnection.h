#pragma once

#include "library/ITunesAutomation.h"

#include <QString>

#include <functional>
#include <memory>

/// Creates the application object; throws EAutomationError when it cannot.
using TITunesFactory = std::function<std::shared_ptr<IiTunes>()>;

/// What connecting learned about the media player, kept for the program's life.
struct TITunesConnection {
    /// The application object; null when no connection was made.
    std::shared_ptr<IiTunes> iTunesApp;
    QString iTunesVersionText;
    /// 10 or more selects the library file as the reading path.
    int ITunesMajorVersion = 0;
    /// Empty when the player did not report it.
    QString LibraryXmlPath;
    /// Default folder of the auto-mark folder rule; empty when the path was not reported.
    QString DefaultMusicFolder;
    /// Why creating the application object failed; empty when it succeeded.
    QString ErrorMessage;
    /// It failed otherwise than a player that cannot be reached (out of memory while
    /// loading the library, say): asking again would not help.
    bool FailedOtherwise = false;

    bool Connected() const { return iTunesApp != nullptr; }
};

/// One connection attempt: creates the application object, then reads the version
/// text and the library path. A failure to read either is ignored and leaves the
/// values after it empty (and the major version 0). Never throws: any error while
/// creating the object leaves it unconnected with the error's message.
TITunesConnection ConnectToITunes(const TITunesFactory& factory);

/// The whole number before the first "." of a version text; 0 when there is no
/// ".", when it comes first, or when the text before it is not a number.
int MajorVersionFromText(const QString& versionText);

/// The folder of the library file (up to and including its last "/") followed by
/// "iTunes Music/".
QString MusicFolderFromLibraryPath(const QString& libraryXmlPath);
