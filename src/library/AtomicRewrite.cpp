/*
 * Replaces a file by writing its new content to a temporary file beside it, syncing that and
 * renaming it over the target, so that a reader of the path finds either the old bytes or the new.
 * The content comes from a range reader with byte edits spliced in, and is hashed as it is
 * written. TAtomicRewrite wraps this for one file: it compares the identity on disk, makes the
 * backup, writes, compares again just before the rename and then adopts the new identity.
 * TFileLock keeps cooperating writers apart; the rewrite does not take that lock itself.
 */
#include "library/AtomicRewrite.h"

#include "library/ITunesAutomation.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

/// Bytes copied at a time.
constexpr qint64 CopyChunk = 1 << 20;

QString SystemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

QByteArray Encoded(const QString& path) {
    return QFile::encodeName(path);
}

/// Makes a rename in the folder durable, as far as the file system lets it.
void SyncFolder(const QString& folder) {
    // The new name is kept in the folder's own data, so the folder has to be synced as well as the
    // file. A failure is ignored, since the file is already in place.
    const TFileDescriptor fd(
        ::open(Encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.IsOpen())
        ::fsync(fd.Get());
}

void WriteAll(int fd, const char* data, qint64 length, const QString& path) {
    while (length > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(length));
        if (written < 0 && errno == EINTR)
            continue;
        // A result of 0 sets no errno, so it is reported as EIO. A short write is no error: the
        // loop goes on with the rest.
        if (written <= 0) {
            throw EAutomationError(
                QCoreApplication::translate("TAtomicRewrite", "cannot write %1: %2")
                    .arg(QuotedPath(path), SystemError(written < 0 ? errno : EIO)));
        }
        data += written;
        length -= written;
    }
}

/// The file a write replaces: a link's target, so that the link stays a link.
QString WrittenPath(const QString& path) {
    const QFileInfo info(path);
    if (!info.isSymLink())
        return path;
    // Empty when the link's target does not exist; the rename then replaces the link itself.
    const QString target = info.canonicalFilePath();
    return target.isEmpty() ? path : target;
}

/// Removes the new file unless it was renamed into place.
struct TTemporaryName {
    QByteArray Path;
    bool Renamed = false;
    // Runs on the way out of WriteAtomically, so that a throw from the reader, a callback or a
    // failed call leaves no temporary file behind.
    ~TTemporaryName() {
        if (!Renamed && !Path.isEmpty())
            ::unlink(Path.constData());
    }
};

} // namespace

// Adds up how much each edit that ends at or before the byte grows the file. With [10, 14)
// replaced by 6 bytes and 3 bytes inserted at 20, byte 19 moves to 21 and byte 20 to 25. Stopping
// at the first later edit relies on file order.
qint64 EditedOffset(const std::vector<TByteEdit>& edits, qint64 at) {
    qint64 shift = 0;
    for (const TByteEdit& edit : edits) {
        if (edit.End > at)
            break;
        shift += static_cast<qint64>(edit.Bytes.size()) - (edit.End - edit.Begin);
    }
    return at + shift;
}

TWrittenFile WriteAtomically(const QString& path, qint64 size, const TRangeReader& read,
                             const std::vector<TByteEdit>& edits,
                             const std::function<void()>& beforeRename,
                             const QString& permissionsFrom,
                             const std::function<void()>& whileWriting) {
    const QString target = WrittenPath(path);
    const QFileInfo info(target);
    const QString folder = info.absolutePath();
    TTemporaryName temporary;
    // The same folder keeps the rename within one file system, where it is atomic. mkostemp
    // overwrites the six X's in this buffer with the suffix it chose.
    temporary.Path = Encoded(folder + QStringLiteral("/.") + info.fileName() +
                             QStringLiteral(".sorrelby-XXXXXX"));
    const TFileDescriptor out(::mkostemp(temporary.Path.data(), O_CLOEXEC));
    if (!out.IsOpen()) {
        // Nothing was created under this name, so the destructor must not unlink it.
        temporary.Path.clear();
        throw EAutomationError(
            QCoreApplication::translate("TAtomicRewrite", "cannot create a file in %1: %2")
                .arg(QuotedPath(folder), SystemError(errno)));
    }

    // The new file takes the old one's mode (never wider) and owner, so that a library
    // kept private stays private, and one rewritten by root stays the user's.
    struct stat like {};
    const QByteArray likePath = Encoded(permissionsFrom.isEmpty() ? target : permissionsFrom);
    if (::stat(likePath.constData(), &like) == 0) {
        ::fchmod(out.Get(), like.st_mode & 07777);
        // EPERM is let pass: an ordinary user may not give files away, and the new file then stays
        // the writer's own.
        if (::fchown(out.Get(), like.st_uid, like.st_gid) != 0 && errno != EPERM)
            throw EAutomationError(
                QCoreApplication::translate("TAtomicRewrite", "cannot give %1 its owner: %2")
                    .arg(QuotedPath(path), SystemError(errno)));
    } else {
        // The umask can be read only by setting it, so it is put back at once. A umask of 022
        // gives mode 0644.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(out.Get(), 0666 & ~mask);
    }

    std::vector<char> buffer(static_cast<size_t>(std::clamp<qint64>(size, 1, CopyChunk)));
    QCryptographicHash hash(kContentHash);
    qint64 sinceCall = 0;
    const auto put = [&](const char* data, qint64 length) {
        WriteAll(out.Get(), data, length, path);
        hash.addData(QByteArrayView(data, length));
        // By the megabyte: a write of many small edits makes as many small puts.
        sinceCall += length;
        if (whileWriting && sinceCall >= CopyChunk) {
            // Only one chunk is taken off, so the excess counts towards the next call: two puts of
            // 700,000 bytes make 1,400,000, which brings one call and leaves 351,424.
            sinceCall -= CopyChunk;
            whileWriting();
        }
    };
    const auto copy = [&](qint64 begin, qint64 end) {
        while (begin < end) {
            const qint64 length = std::min<qint64>(end - begin, CopyChunk);
            read(begin, begin + length, buffer.data());
            put(buffer.data(), length);
            begin += length;
        }
    };
    qint64 from = 0;
    // For a size of 10 and one edit that turns [4, 6) into three bytes, this copies bytes 0 to 3,
    // puts the three and copies 6 to 9, 11 bytes in all. An edit out of order would move `from`
    // backwards.
    for (const TByteEdit& edit : edits) {
        copy(from, edit.Begin);
        put(edit.Bytes.data(), static_cast<qint64>(edit.Bytes.size()));
        from = edit.End;
    }
    copy(from, size);
    // Must come before the rename: otherwise a crash could leave the path naming a file whose data
    // never reached the disk.
    if (::fsync(out.Get()) != 0)
        throw EAutomationError(QCoreApplication::translate("TAtomicRewrite", "cannot write %1: %2")
                                   .arg(QuotedPath(path), SystemError(errno)));

    TWrittenFile written;
    // Opened by the temporary name while that still exists; the descriptor stays on this file when
    // the rename gives it its final name.
    written.Reader.Reset(::open(temporary.Path.constData(), O_RDONLY | O_CLOEXEC));
    const std::optional<TFileIdentity> identity =
        written.Reader.IsOpen() ? FileIdentityOf(written.Reader.Get()) : std::nullopt;
    if (!identity)
        throw EAutomationError(
            QCoreApplication::translate("TAtomicRewrite", "cannot read back %1: %2")
                .arg(QuotedPath(path), SystemError(errno)));
    written.Identity = *identity;
    written.Hash = hash.result();

    if (beforeRename)
        beforeRename();
    if (::rename(temporary.Path.constData(), Encoded(target).constData()) != 0)
        throw EAutomationError(
            QCoreApplication::translate("TAtomicRewrite", "cannot replace %1: %2")
                .arg(QuotedPath(path), SystemError(errno)));
    temporary.Renamed = true;
    SyncFolder(folder);
    return written;
}

TAtomicRewrite::TAtomicRewrite(const QString& path, const TFileIdentity& loaded)
    : path_(path), disk_(loaded) {}

QString TAtomicRewrite::BackupPath() const {
    return path_ + QStringLiteral(".bak");
}

bool TAtomicRewrite::IsUnchanged() const {
    // Looks the file up by its path, so that another file renamed into its place is noticed too.
    return FileIdentityOf(path_) == disk_;
}

void TAtomicRewrite::CheckUnchanged() const {
    if (!IsUnchanged()) {
        throw EAutomationError(QCoreApplication::translate(
            "TAtomicRewrite", "it was changed or removed by another program since it was loaded; "
                              "open the library again"));
    }
}

TFileDescriptor TAtomicRewrite::Write(qint64 size, const TRangeReader& read,
                                      const std::vector<TByteEdit>& edits,
                                      const std::function<void()>& beforeRename,
                                      const std::function<void()>& whileWriting) {
    // Fails early, before the backup and the long write; the check before the rename catches what
    // changes meanwhile.
    CheckUnchanged();
    if (!backupWritten_) {
        // The file as first loaded is kept once; an older backup is never replaced.
        const QFileInfo backup(BackupPath());
        if (backup.exists() && !backup.isFile()) {
            throw EAutomationError(
                QCoreApplication::translate("TAtomicRewrite",
                                            "no backup can be kept at %1: it is not a file")
                    .arg(QuotedPath(BackupPath())));
        }
        // The backup goes through the same reader without edits, so it holds the content as
        // loaded, and takes its mode and owner from the file itself.
        if (!backup.exists())
            WriteAtomically(BackupPath(), size, read, {}, {}, path_, whileWriting);
        // Reached only when a backup exists; after a throw above, the next Write tries again.
        backupWritten_ = true;
    }
    TWrittenFile written = WriteAtomically(
        path_, size, read, edits,
        [this, &beforeRename] {
            if (beforeRename)
                beforeRename();
            // Comes after the caller's callback, so that a change made while that ran is noticed
            // as well.
            CheckUnchanged();
        },
        {}, whileWriting);
    // Without this, the next Write would take our own new file for another program's change.
    disk_ = written.Identity;
    hash_ = written.Hash;
    return std::move(written.Reader);
}

// Gives the same hash that WriteAtomically works out while writing the same bytes, so the two can
// be compared.
QByteArray ContentHash(qint64 size, const TRangeReader& read) {
    QCryptographicHash hash(kContentHash);
    std::vector<char> buffer(static_cast<size_t>(std::clamp<qint64>(size, 1, CopyChunk)));
    for (qint64 begin = 0; begin < size;) {
        const qint64 length = std::min<qint64>(size - begin, CopyChunk);
        read(begin, begin + length, buffer.data());
        hash.addData(QByteArrayView(buffer.data(), length));
        begin += length;
    }
    return hash.result();
}

// Polls with a non-blocking flock instead of waiting inside it, so that the time limit and
// `cancelled` are heeded between tries. The limit is looked at only after a failed try, so a
// timeout of 0 still makes one attempt. The path is opened afresh each time, because it may name a
// new file by then.
TFileLock::TFileLock(const QString& path, int timeoutMs, const std::function<bool()>& cancelled) {
    const QByteArray name = Encoded(path);
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        TFileDescriptor fd(::open(name.constData(), O_RDONLY | O_CLOEXEC));
        if (!fd.IsOpen())
            throw EAutomationError(
                QCoreApplication::translate("TAtomicRewrite", "cannot open %1: %2")
                    .arg(QuotedPath(path), SystemError(errno)));
        if (::flock(fd.Get(), LOCK_EX | LOCK_NB) == 0) {
            // A writer that replaced the file while we waited locked the old one: lock
            // the file the path names now.
            if (FileIdentityOf(fd.Get()) == FileIdentityOf(path)) {
                fd_ = std::move(fd);
                return;
            }
            // The lock was on a file that has been replaced; it is dropped with `fd`, and the new
            // file is tried without a pause.
            continue;
        }
        if (errno != EWOULDBLOCK && errno != EINTR)
            throw EAutomationError(
                QCoreApplication::translate("TAtomicRewrite", "cannot lock %1: %2")
                    .arg(QuotedPath(path), SystemError(errno)));
        if (clock.elapsed() >= timeoutMs || (cancelled && cancelled())) {
            throw EAutomationError(
                QCoreApplication::translate(
                    "TAtomicRewrite", "another program is changing %1; try again when it is done")
                    .arg(QuotedPath(path)));
        }
        QThread::msleep(20);
    }
}
