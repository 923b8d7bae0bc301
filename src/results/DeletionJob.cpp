#include "results/DeletionJob.h"

#include "results/ResultsModel.h"
#include "search/SearchState.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QStringList>

#include <unistd.h>

#include <vector>

namespace {

/// The "files" folders of the trashes the user owns for a file: the one in the data
/// folder, and the two the trash convention allows at the top of the file's volume.
QStringList OwnTrashFolders(const QString& path, const QString& dataFolder) {
    const QString uid = QString::number(::getuid());
    const QString volume = QStorageInfo(QFileInfo(path).absolutePath()).rootPath();
    QStringList folders = {QDir(dataFolder).filePath(QStringLiteral("Trash/files"))};
    if (!volume.isEmpty()) {
        folders << QDir(volume).filePath(QStringLiteral(".Trash/%1/files").arg(uid));
        folders << QDir(volume).filePath(QStringLiteral(".Trash-%1/files").arg(uid));
    }
    return folders;
}

bool IsDirectlyIn(const QString& path, const QStringList& folders) {
    const QString parent = QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath();
    for (const QString& folder : folders) {
        const QString canonical = QFileInfo(folder).canonicalFilePath();
        if (!canonical.isEmpty() && canonical == parent)
            return true;
    }
    return false;
}

/// Undoes a move into a trash that is not the user's: the file and its info entry.
void PutBack(const QString& pathInTrash, const QString& path) {
    const QFileInfo trashed(pathInTrash);
    QFile::rename(pathInTrash, path);
    QDir trash = trashed.absoluteDir();
    if (trash.cdUp())
        QFile::remove(trash.filePath(QStringLiteral("info/") + trashed.fileName() +
                                     QStringLiteral(".trashinfo")));
}

bool TryDeleteFile(IFileDeleter& files, const QString& path, quint8 method) noexcept {
    try {
        if (method == DeleteToTrash)
            return files.MoveToTrash(path);
        if (method == DeletePermanently)
            return files.Remove(path);
    } catch (...) {
        // A file that cannot go never stops a deletion.
    }
    return false;
}

const QString& NoPlayerMessage() {
    static const QString message = QStringLiteral("No connection to the media player");
    return message;
}

/// Tracks read from the library file are found by persistent ID, even one of -1;
/// tracks read through automation (which have none) by their object IDs.
bool FindsByPersistentID(const TResultNodeRec& rec) {
    return rec.HasPersistentID || rec.PersistentID != -1;
}

/// The row's track in the player; null when the player has no such track.
std::shared_ptr<IITTrack> FindTrack(IiTunes* app, const TResultNodeRec& rec) {
    if (!app)
        throw EAutomationError(NoPlayerMessage());
    if (FindsByPersistentID(rec)) {
        const auto playlist = app->LibraryPlaylist();
        const auto tracks = playlist ? playlist->Tracks() : nullptr;
        if (!tracks)
            throw EAutomationError(QStringLiteral("The library's tracks cannot be reached"));
        const auto id = static_cast<quint64>(rec.PersistentID);
        return tracks->ItemByPersistentID(static_cast<int>(static_cast<quint32>(id >> 32)),
                                          static_cast<int>(static_cast<quint32>(id)));
    }
    const auto object =
        app->GetITObjectByID(rec.SourceID, rec.PlaylistID, rec.TrackID, rec.TrackDatabaseID);
    if (!object)
        return nullptr;
    auto track = std::dynamic_pointer_cast<IITTrack>(object);
    if (!track)
        throw EAutomationError(
            QStringLiteral("The object found for \"%1\" is not a track").arg(rec.Name));
    return track;
}

} // namespace

bool TFileDeleter::MoveToTrash(const QString& path) {
    const QFileInfo info(path);
    if (path.isEmpty() || (!info.isFile() && !info.isSymLink()))
        return false;
    // Without the data folder, the trash would be made under the current folder.
    const QString dataFolder =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (dataFolder.isEmpty() || !QDir().mkpath(dataFolder))
        return false;
    const QStringList ownTrashes = OwnTrashFolders(path, dataFolder);
    QString pathInTrash;
    if (!QFile::moveToTrash(path, &pathInTrash))
        return false;
    if (IsDirectlyIn(pathInTrash, ownTrashes))
        return true;
    PutBack(pathInTrash, path);
    return false;
}

bool TFileDeleter::Remove(const QString& path) {
    return QFile::remove(path);
}

void DeleteFileWithMethod(IFileDeleter& files, const QString& path, quint8 method) {
    TryDeleteFile(files, path, method);
}

TDeletionOutcome DeleteMusic(TResultsModel& model, IiTunes* app, const TDeletionOptions& options,
                             IFileDeleter& files, IDeletionProgress& progress, bool& cancelled,
                             bool& xmlRewritePending) {
    TDeletionOutcome outcome;
    DeleteMusic(model, app, options, files, progress, cancelled, xmlRewritePending, outcome);
    return outcome;
}

void DeleteMusic(TResultsModel& model, IiTunes* app, const TDeletionOptions& options,
                 IFileDeleter& files, IDeletionProgress& progress, bool& cancelled,
                 bool& xmlRewritePending, TDeletionOutcome& outcome) {
    outcome = {};
    outcome.Total = model.CountMarked();
    const quint8 method = options.UseRecycleBin ? DeleteToTrash : DeletePermanently;
    // Rows leave the model all at once at the end, so indexes stay valid meanwhile.
    std::vector<int> processed;
    processed.reserve(static_cast<std::size_t>(outcome.Total));
    const auto finish = [&model, &processed] {
        model.RemoveRows(processed);
        model.TidyGroups();
    };
    try {
        const int rowCount = model.rowCount();
        for (int row = 0; row < rowCount; ++row) {
            if (!model.IsChecked(row))
                continue;
            const TResultNodeRec& rec = model.Row(row);
            if (const auto track = FindTrack(app, rec)) {
                if (FindsByPersistentID(rec))
                    xmlRewritePending = true;
                track->Delete();
                ++outcome.TracksDeleted;
            }
            if (options.DeleteFiles && TryDeleteFile(files, rec.Location, method))
                ++outcome.FilesDeleted;
            processed.push_back(row);
            ++outcome.Done;
            progress.onProcessingList(ProgressPosition(outcome.Done, outcome.Total, 100, 0),
                                      outcome.Done, outcome.Total);
            progress.PumpEvents();
            if (cancelled) {
                outcome.Cancelled = outcome.Done < outcome.Total;
                break;
            }
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
}
