/*
 * Moves a file or link into a trash the user owns by writing an information entry and then
 * renaming the file into place. The trash in the data folder is tried first; when it lies on
 * another device, the trash at the top of the file's own volume is used, since a rename cannot
 * cross file systems. The entry comes before the rename because creating it exclusively reserves
 * the name, and it is removed again when a later step fails. The helpers signal failure as false,
 * an empty optional or an empty path, which the move turns into an error text.
 */
#include "util/FreedesktopTrash.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

namespace {

/// Enough tries to find a free name among files of the same name trashed before.
constexpr int kNameTries = 10000;

QString SystemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

TTrashMove Failure(const QString& why) {
    TTrashMove move;
    move.Error = why;
    return move;
}

/// A folder of the user's own, made when missing: mode 0700, never a link.
bool OwnFolder(const QByteArray& path) {
    // An existing path is accepted here, and the lstat below decides whether it will do. As lstat
    // does not follow links, a link to a folder fails the S_ISDIR test.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info {};
    return ::lstat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::getuid();
}

/// A trash: the folder and its "files" and "info", all the user's own.
bool OwnTrash(const QByteArray& trash) {
    // The order matters: mkdir makes one level only, so the trash must exist before its two
    // subfolders.
    return OwnFolder(trash) && OwnFolder(trash + "/files") && OwnFolder(trash + "/info");
}

// An empty result compares unequal to every device number, so callers treat a path that cannot be
// examined as lying on another volume.
std::optional<dev_t> DeviceOf(const QByteArray& path) {
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0)
        return std::nullopt;
    return info.st_dev;
}

/// The trash at the top of the volume the user may use, made when missing; empty
/// when there is none.
QByteArray VolumeTrash(const QByteArray& topdir) {
    const QByteArray uid = QByteArray::number(::getuid());
    const QByteArray shared = topdir + "/.Trash";
    struct stat info {};
    // The administrator's shared trash counts only as a real, sticky folder.
    if (::lstat(shared.constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
        (info.st_mode & S_ISVTX) != 0 && OwnTrash(shared + '/' + uid))
        return shared + '/' + uid;
    // Also reached when a shared trash exists but fails one of the tests above.
    const QByteArray own = topdir + "/.Trash-" + uid;
    return OwnTrash(own) ? own : QByteArray();
}

} // namespace

QByteArray TrashInfoPathValue(const QByteArray& path) {
    return path.toPercentEncoding("/");
}

TTrashMove MoveToFreedesktopTrash(const QString& path, const QString& dataFolder) {
    const QByteArray file = QFile::encodeName(QDir::cleanPath(path));
    struct stat info {};
    // lstat examines a link itself, so a link whose target is gone can still be moved.
    if (::lstat(file.constData(), &info) != 0)
        return Failure(SystemError(errno));
    if (S_ISDIR(info.st_mode))
        return Failure(QCoreApplication::translate("TFreedesktopTrash", "it is a folder"));
    if (dataFolder.isEmpty() || !QDir().mkpath(dataFolder))
        return Failure(QCoreApplication::translate("TFreedesktopTrash",
                                                   "the data folder for the trash cannot be made"));

    QByteArray trash = QFile::encodeName(QDir::cleanPath(dataFolder)) + "/Trash";
    // In the data folder's trash the entry names the file by this whole path; a volume's trash
    // replaces it below with one relative to the top of the volume.
    QByteArray pathValue = file;
    if (!OwnTrash(trash))
        return Failure(QCoreApplication::translate("TFreedesktopTrash",
                                                   "the trash in the data folder cannot be made"));
    if (DeviceOf(trash + "/files") != info.st_dev) {
        // Another volume: its own trash, which names the file from the volume's top.
        const QByteArray topdir =
            QFile::encodeName(QStorageInfo(QFileInfo(path).absolutePath()).rootPath());
        trash = topdir.isEmpty() || DeviceOf(topdir) != info.st_dev ? QByteArray()
                                                                    : VolumeTrash(topdir);
        // The folder that receives the file is checked again, because "files" could itself be a
        // mount point, and the rename would then fail.
        if (trash.isEmpty() || DeviceOf(trash + "/files") != info.st_dev)
            return Failure(QCoreApplication::translate("TFreedesktopTrash",
                                                       "its volume has no trash of yours"));
        // Drops the top folder and its slash: with "/mnt/usb" as the top, "/mnt/usb/a/b.txt"
        // becomes "a/b.txt". The root "/" already ends in the slash, so one character goes.
        pathValue = file.mid(topdir == "/" ? 1 : topdir.size() + 1);
    }

    const QByteArray name = file.mid(file.lastIndexOf('/') + 1);
    const QByteArray entry =
        "[Trash Info]\nPath=" + TrashInfoPathValue(pathValue) + "\nDeletionDate=" +
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1() +
        '\n';
    for (int n = 1; n <= kNameTries; ++n) {
        // The names tried for "a.txt" are "a.txt", "a.txt.2", "a.txt.3" and so on.
        const QByteArray trashedName = n == 1 ? name : name + '.' + QByteArray::number(n);
        const QByteArray infoPath = trash + "/info/" + trashedName + ".trashinfo";
        const QByteArray trashedPath = trash + "/files/" + trashedName;
        // The information entry claims the name, as the trash convention asks.
        const int fd = ::open(infoPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        // O_EXCL checks and creates in one step, so two programs trashing files of the same name
        // cannot both claim it. Errors other than a taken name end the search.
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return Failure(SystemError(errno));
        }
        const bool written = ::write(fd, entry.constData(), static_cast<size_t>(entry.size())) ==
                             static_cast<ssize_t>(entry.size());
        // Kept now because close may overwrite errno.
        const int writeError = errno;
        const bool closed = ::close(fd) == 0;
        struct stat taken {};
        // A file may sit in "files" without an entry. The rename would silently replace it, so
        // such a name counts as taken and the new entry is withdrawn.
        if (!written || !closed || ::lstat(trashedPath.constData(), &taken) == 0) {
            ::unlink(infoPath.constData());
            if (!written || !closed)
                return Failure(SystemError(written ? errno : writeError));
            continue;
        }
        if (::rename(file.constData(), trashedPath.constData()) != 0) {
            // Saved before unlink, which may set errno itself.
            const int error = errno;
            ::unlink(infoPath.constData());
            return Failure(SystemError(error));
        }
        TTrashMove move;
        move.Moved = true;
        move.TrashedPath = QFile::decodeName(trashedPath);
        move.InfoPath = QFile::decodeName(infoPath);
        return move;
    }
    return Failure(
        QCoreApplication::translate("TFreedesktopTrash", "the trash has no free name for it"));
}
