/*
 * Serves a library XML file through the iTunes object interface inside the program itself.
 * OpenLocalLibraryServer settles on a path, loads it as a document, wraps that in a catalog and
 * gives the catalog to the server, whose lookups make source, playlist and track objects sharing
 * it. Refresh swaps in a newly loaded catalog when the file is no longer current, while objects
 * made earlier keep theirs. Playback is passed to a host, if there is one. Unless it came from the
 * environment, the path can be remembered in a small text file for later runs.
 */
#include "library/LocalLibraryServer.h"

#include "library/LibraryDocument.h"
#include "library/LibraryObjects.h"
#include "util/WorkWhilePumping.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>

namespace {

// The catalog is shared with the objects handed out, so a reload points catalog_ at a new one
// instead of loading into the old. The host is not owned, may be null and must outlive the server.
class TLocalLibraryServer final : public ILocalLibraryServer {
public:
    TLocalLibraryServer(std::shared_ptr<TLibraryCatalog> catalog, ILibraryServerHost* host,
                        bool keepLoadedTracks, int rewriteDelayMs)
        : catalog_(std::move(catalog)), host_(host), keepLoadedTracks_(keepLoadedTracks),
          rewriteDelayMs_(rewriteDelayMs) {
        KeepPacked();
    }

    ~TLocalLibraryServer() override {
        // Changes still waiting are written here. A failure is only logged, because an exception
        // leaving a destructor ends the program.
        try {
            Flush();
        } catch (const EAutomationError& error) {
            qWarning("%s", qUtf8Printable(error.Message()));
        }
    }
    TLocalLibraryServer(const TLocalLibraryServer&) = delete;
    TLocalLibraryServer& operator=(const TLocalLibraryServer&) = delete;

    void PlayFile(const QString& path) override { Host().PlayFile(path); }
    void Stop() override { Host().Stop(); }

    // The IDs narrow the search step by step: the source ID alone gives the source, a playlist ID
    // with no track IDs gives that playlist, and a track needs its playlist, track ID and database
    // ID to agree. The same text is thrown for each mismatch.
    std::shared_ptr<IITObject> GetITObjectByID(int sourceID, int playlistID, int trackID,
                                               int databaseID) const override {
        const auto none = [&]() {
            return EAutomationError(
                QCoreApplication::translate("TLocalLibraryServer",
                                            "The library has no object with the IDs %1, %2, %3, %4")
                    .arg(sourceID)
                    .arg(playlistID)
                    .arg(trackID)
                    .arg(databaseID));
        };
        if (sourceID != TLibraryCatalog::LibrarySourceID)
            throw none();
        if (playlistID == 0 && trackID == 0 && databaseID == 0)
            return MakeLibrarySource(catalog_);
        const int index = catalog_->PlaylistIndexByID(playlistID);
        if (index < 0)
            throw none();
        if (trackID == 0 && databaseID == 0)
            return MakeLibraryPlaylist(catalog_, index);
        // Database IDs are ordinals plus one, so ID 1 is the first entry, and 0 beside a track ID
        // becomes -1 and is refused. The sign is tested before the cast, and the bounds before the
        // entry is read.
        const int ordinal = databaseID - 1;
        const auto& tracks = catalog_->Document().Tracks();
        if (ordinal < 0 || static_cast<size_t>(ordinal) >= tracks.size() ||
            tracks[static_cast<size_t>(ordinal)].FileTrackID != trackID)
            throw none();
        // Deleted entries keep their place in the list, so the ordinals of the others do not
        // shift; asking for one gets a message of its own.
        if (tracks[static_cast<size_t>(ordinal)].Deleted) {
            throw EAutomationError(
                QCoreApplication::translate("TLocalLibraryServer",
                                            "Track %1 has been deleted from the library")
                    .arg(trackID));
        }
        // Every live track belongs to the library playlist; other lists are searched.
        const std::vector<int>& members = catalog_->PlaylistTracks(index);
        if (index != 0 && std::find(members.begin(), members.end(), ordinal) == members.end())
            throw none();
        return MakeLibraryTrack(catalog_, ordinal, playlistID);
    }

    std::shared_ptr<IITSource> LibrarySource() const override {
        return MakeLibrarySource(catalog_);
    }
    std::shared_ptr<IITPlaylist> LibraryPlaylist() const override {
        return MakeLibraryPlaylist(catalog_, 0);
    }
    QString Version() const override { return QStringLiteral("12.0.0"); }
    QString LibraryXMLPath() const override { return catalog_->Document().Path(); }

    void Flush() override { catalog_->Document().Flush(); }
    quint64 LoadID() const override { return catalog_->Document().LoadID(); }
    bool Refresh() override {
        if (catalog_->Document().IsCurrent())
            return false;
        // Read before Reload, which replaces the document. A reload on account of a stale document
        // returns false, just as no reload does, so false does not mean that the catalog is still
        // the same one.
        const bool ours = catalog_->Document().IsStale();
        Reload();
        return !ours;
    }
    TLibraryDocument& Document() override { return catalog_->Document(); }
    // Returns those of `paths` that a live file track names. Locations are cleaned before the
    // comparison, so the paths must be in the form QDir::cleanPath gives: "/Music/x/../a.mp3" is
    // looked up as "/Music/a.mp3".
    QSet<QString> NamedByLiveTracks(const QSet<QString>& paths) override {
        QSet<QString> named;
        if (paths.isEmpty())
            return named;
        const TLibraryDocument& document = catalog_->Document();
        const auto& tracks = document.Tracks();
        const auto live = [&tracks](std::size_t i) {
            return !tracks[i].Deleted && tracks[i].Type == TTrackType::File;
        };
        const auto look = [&](const QString& location) {
            const TUrlPath path = catalog_->LocationPath(location);
            if (path.Result != TUrlPathResult::Path)
                return;
            const QString normalised = QDir::cleanPath(path.Path);
            if (paths.contains(normalised))
                named.insert(normalised);
        };
        // The values read at the load hold the location unless a value before it
        // stopped the entry's reading; the others are read from the file.
        std::vector<bool> looked(tracks.size());
        // Walking the kept values works while they are packed, one block at a time, and saves
        // reading each location from the file. When there are none, the loop below does all the
        // work.
        if (const TLoadedTracks* loaded = document.LoadedTracksAsKept())
            loaded->ForEachEntry([&](std::size_t i, const TLoadedTrack& entry) {
                if (i >= tracks.size() || !live(i) || entry.Fault != TValueFault::None)
                    return;
                looked[i] = true;
                look(QString::fromUtf8(loaded->Location(entry.Location)));
            });
        // Covers the live file tracks the first pass left unmarked, such as those whose entry has
        // a fault.
        for (std::size_t i = 0; i < tracks.size(); ++i) {
            if (live(i) && !looked[i])
                look(document.Properties(static_cast<int>(i)).Text(TTrackProperty::Location));
        }
        return named;
    }
    bool RewritePending() const override { return catalog_->Document().RewritePending(); }
    int RewriteCount() const override { return catalog_->Document().RewriteCount(); }
    std::shared_ptr<const TLoadedTracks> LoadedTracks() override {
        // The pointer is taken before the document lets go of its own, so the caller's share keeps
        // the values alive.
        std::shared_ptr<const TLoadedTracks> loaded = catalog_->Document().LoadedTracks();
        if (!keepLoadedTracks_)
            catalog_->Document().ReleaseLoadedTracks();
        return loaded;
    }

    QString MusicFolderUrl() const override { return catalog_->Document().MusicFolderUrl(); }
    void SetMusicFolder(const QString& newFolder) override { catalog_->SetMusicFolder(newFolder); }
    TMusicFolderMap MusicFolderMap() const override { return catalog_->MusicFolder(); }

private:
    /// A new load of the file; objects handed out keep the old one.
    void Reload() {
        // The new document and catalog are complete before catalog_ changes, so an exception while
        // loading leaves the server on the old library.
        auto document =
            std::make_unique<TLibraryDocument>(catalog_->Document().Path(), rewriteDelayMs_);
        auto catalog = std::make_shared<TLibraryCatalog>(std::move(document));
        // The music folder is set on the catalog and does not come from the file, so it must be
        // carried over, or a reload would lose it.
        catalog->SetMusicFolder(catalog_->MusicFolder().NewFolder);
        catalog_ = std::move(catalog);
        // Works on catalog_, so it must follow the assignment; the values of a new load are packed
        // only by this call.
        KeepPacked();
    }

    /// Values kept for many searches wait packed; each search unpacks a copy that it
    /// frees as it makes its records, so they are not alive twice over.
    void KeepPacked() {
        // When LoadedTracks gives the values up on request, compressing them first would be work
        // for nothing.
        if (!keepLoadedTracks_)
            return;
        catalog_->Document().PackLoadedTracks();
        // The load may have run on a thread of its own, whose freed memory no
        // other thread takes up again.
        ReleaseFreedMemory();
    }

    // Throws instead of returning null, so PlayFile and Stop can use the result without a check of
    // their own.
    ILibraryServerHost& Host() const {
        if (host_ == nullptr) {
            throw EAutomationError(QCoreApplication::translate(
                "TLocalLibraryServer",
                "Playback is not available here: this program has no audio player. Open the "
                "file in a media player instead"));
        }
        return *host_;
    }

    std::shared_ptr<TLibraryCatalog> catalog_;
    ILibraryServerHost* host_;
    bool keepLoadedTracks_;
    int rewriteDelayMs_;
};

// Reads the first line only, up to 64 KB, and trims off the line break that RememberPath writes. A
// file that cannot be opened gives an empty path, which the search takes as nothing remembered.
QString RememberedPath() {
    QFile file(RememberedLibraryFile());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readLine(64 * 1024)).trimmed();
}

void RememberPath(const QString& path) {
    const QString file = RememberedLibraryFile();
    // Best effort: failing to remember only means looking for the file next time.
    if (!QDir().mkpath(QFileInfo(file).absolutePath()))
        return;
    // QSaveFile puts the new text in place only at commit, so a write that fails halfway leaves
    // the previously remembered path as it was.
    QSaveFile out(file);
    if (out.open(QIODevice::WriteOnly)) {
        out.write(path.toUtf8() + '\n');
        out.commit();
    }
}

} // namespace

// Ends with a slash, so that a file name can be appended directly.
QString SorrelbyDataFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Marrowick/Sorrelby/");
}

QString RememberedLibraryFile() {
    return SorrelbyDataFolder() + QStringLiteral("library-path.txt");
}

QString FindLibraryXmlFile() {
    // An explicit choice is kept even when the file is missing, so that opening
    // reports it instead of quietly taking another library.
    const QString fromEnvironment = qEnvironmentVariable("ITUNES_LIBRARY_XML");
    // A relative path is resolved against the current directory now, so later changes of directory
    // do not matter.
    if (!fromEnvironment.isEmpty())
        return QFileInfo(fromEnvironment).absoluteFilePath();
    const QString remembered = RememberedPath();
    // Unlike the environment's choice, a remembered path counts only while its file exists;
    // otherwise the search goes on to the usual places.
    if (!remembered.isEmpty() && QFileInfo(remembered).isFile())
        return remembered;
    const QString home = QDir::homePath();
    // Tried in this order and the first existing file wins, so a home folder with several
    // libraries gives the same answer each time.
    for (const char* place : {"/Music/iTunes/iTunes Music Library.xml",
                              "/Music/iTunes/iTunes Library.xml", "/Music/Music/Library.xml"}) {
        const QString path = home + QString::fromLatin1(place);
        if (QFileInfo(path).isFile())
            return path;
    }
    return {};
}

std::shared_ptr<IiTunes> OpenLocalLibraryServer(const TLibraryServerOptions& options) {
    // The caller's path comes first, then the search, then the host's question; each is tried only
    // when the one before gave nothing. The host may also return an empty path, which ends in the
    // error below.
    QString path = options.LibraryPath;
    if (path.isEmpty())
        path = FindLibraryXmlFile();
    if (path.isEmpty() && options.Host != nullptr)
        path = options.Host->AskForLibraryFile();
    if (path.isEmpty()) {
        throw EAutomationError(QCoreApplication::translate(
            "TLocalLibraryServer",
            "No iTunes library file was found. Set ITUNES_LIBRARY_XML to the path of your "
            "library XML file, or put it at ~/Music/iTunes/iTunes Music Library.xml"));
    }
    // A library named through the environment is for that run; what is remembered is
    // the library the user found or chose.
    const bool fromEnvironment =
        options.LibraryPath.isEmpty() && !qEnvironmentVariable("ITUNES_LIBRARY_XML").isEmpty();
    // Loading comes before remembering: if it throws, the path remembered from an earlier run is
    // left alone.
    auto document = std::make_unique<TLibraryDocument>(path, options.RewriteDelayMs);
    if (options.RememberLibraryPath && !fromEnvironment)
        RememberPath(document->Path());
    auto catalog = std::make_shared<TLibraryCatalog>(std::move(document));
    catalog->SetMusicFolder(options.MusicFolder);
    return std::make_shared<TLocalLibraryServer>(std::move(catalog), options.Host,
                                                 options.KeepLoadedTracks, options.RewriteDelayMs);
}
