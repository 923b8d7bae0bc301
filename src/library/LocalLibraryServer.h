#pragma once

#include "library/ITunesAutomation.h"
#include "library/LoadedTracks.h"
#include "library/MusicFolderMap.h"

#include <QSet>
#include <QString>

#include <memory>

class TLibraryDocument;

// The media player's side of the automation interface, served from an
// iTunes-format library XML file: it lists the library, deletes tracks and
// rewrites the file losslessly some time after a change.

/// What the server needs from a program with more than QtCore: playback and asking for the file.
class ILibraryServerHost {
public:
    virtual ~ILibraryServerHost() = default;
    /// Starts playing the file; throws EAutomationError on failure.
    virtual void PlayFile(const QString& path) = 0;
    virtual void Stop() = 0;
    /// Asks the user for the library file; empty when the user gives up.
    virtual QString AskForLibraryFile() = 0;
};

struct TLibraryServerOptions {
    QString LibraryPath;                ///< empty: find it (FindLibraryXmlFile, then the host)
    ILibraryServerHost* Host = nullptr; ///< null: play/stop throw a clear EAutomationError
    int RewriteDelayMs = 1000;          ///< debounce of the library file rewrite after deletions
    /// Remember a library opened successfully for FindLibraryXmlFile, unless
    /// ITUNES_LIBRARY_XML named it for this run. The program does; the headless scan
    /// and the tests leave what the program remembers alone.
    bool RememberLibraryPath = false;
    /// Where the library's music folder is now (see SetMusicFolder); empty: no mapping.
    QString MusicFolder;
    /// Keep the values of the file's track entries for every search (the window
    /// searches many times). False: hand them to the first search only, so that a
    /// program that searches once frees them as soon as that search has read them.
    bool KeepLoadedTracks = true;
};

/// Opens the library; throws EAutomationError saying which file and what is wrong.
std::shared_ptr<IiTunes> OpenLocalLibraryServer(const TLibraryServerOptions& options);

/// ITUNES_LIBRARY_XML, else the remembered path, else the usual places; empty when none exists.
QString FindLibraryXmlFile();

/// The program's data folder: the user's data folder followed by "Marrowick/Sorrelby/".
QString SorrelbyDataFolder();

/// The file in which the last library opened successfully is remembered.
QString RememberedLibraryFile();

/// The library server as a concrete object, for callers that must control the rewrite.
class ILocalLibraryServer : public IiTunes {
public:
    /// Writes a pending rewrite now; throws EAutomationError when it fails (the
    /// library file is then left as it was and the rewrite stays pending).
    virtual void Flush() = 0;
    /// Tells this load of the library file from every other (TLibraryDocument::LoadID).
    virtual quint64 LoadID() const = 0;
    /// Loads the library file afresh when it changed since it was loaded or last
    /// written through the load in use; true when another program changed it (not when
    /// an undo of ours wrote it). Objects handed out before stay with the old load, and
    /// a change made through them is refused. Throws EAutomationError when the changed
    /// file cannot be loaded (the old load stays).
    virtual bool Refresh() = 0;
    /// The load in use, for changes made in one go (the deletion sequence).
    virtual TLibraryDocument& Document() = 0;
    /// Of these files (normalised paths), those that a live track entry names, its
    /// location read as the music folder map reads it.
    virtual QSet<QString> NamedByLiveTracks(const QSet<QString>& paths) = 0;
    /// True while deletions wait to be written to the library file.
    virtual bool RewritePending() const = 0;
    /// How many times the library file has been rewritten.
    virtual int RewriteCount() const = 0;
    /// The values the search's reading path takes from every track entry, as the
    /// server read them when it loaded the file; the reading path takes them instead
    /// of parsing the file again while the file is unchanged (IsFileAsLoaded). Null
    /// once handed out, unless the options keep them (KeepLoadedTracks).
    virtual std::shared_ptr<const TLoadedTracks> LoadedTracks() = 0;

    // A library brought from another machine (see MusicFolderMap.h). The window,
    // once the library is open: when MusicFolderIsMissing(MusicFolderUrl()), it asks
    // the user where that folder is now and calls SetMusicFolder with the answer.
    // From then on a track's Location is its file below the new folder (empty when
    // that file is missing), and the search run hands the same map to the XML
    // reading path before every search, so both paths, and what uses the results
    // (playback, Open Folder, deleting files), see the mapped paths. The library
    // file keeps its own locations.

    /// The library's "Music Folder" value as written; empty when it has none.
    virtual QString MusicFolderUrl() const = 0;
    /// Looks locations below the library's music folder up below `newFolder` (an
    /// absolute path) from now on; empty: as written.
    virtual void SetMusicFolder(const QString& newFolder) = 0;
    /// The map in force.
    virtual TMusicFolderMap MusicFolderMap() const = 0;
};
