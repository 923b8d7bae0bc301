#include "library/AtomicRewrite.h"

#include "library/ITunesAutomation.h"
#include "util/FileDescriptor.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

#include <fcntl.h>
#include <unistd.h>

namespace {

/// Bytes copied at a time.
constexpr qint64 CopyChunk = 1 << 20;

/// Makes a rename in the folder durable, as far as the file system lets it.
void SyncFolder(const QString& folder) {
    const TFileDescriptor fd(
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.IsOpen())
        ::fsync(fd.Get());
}

} // namespace

TFileStamp WriteAtomically(const QString& path, qint64 size, const TRangeReader& read,
                           const std::vector<TByteRange>& leaveOut) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw EAutomationError(QStringLiteral("cannot create a file beside %1: %2")
                                   .arg(QuotedPath(path), file.errorString()));
    std::vector<char> buffer(static_cast<size_t>(std::min<qint64>(CopyChunk, size)));
    qint64 from = 0;
    auto write = [&](qint64 begin, qint64 end) {
        while (begin < end) {
            const qint64 length = std::min<qint64>(end - begin, CopyChunk);
            read(begin, begin + length, buffer.data());
            if (file.write(buffer.data(), length) != length) {
                throw EAutomationError(QStringLiteral("cannot write %1: %2")
                                           .arg(QuotedPath(path), file.errorString()));
            }
            begin += length;
        }
    };
    for (const TByteRange& range : leaveOut) {
        write(from, range.Begin);
        from = range.End;
    }
    write(from, size);
    // Stamped before the rename, so that no other program's file can pass for ours.
    std::optional<TFileStamp> written;
    if (file.flush())
        written = FileStampOf(file.handle());
    if (!written || !file.commit())
        throw EAutomationError(
            QStringLiteral("cannot replace %1: %2").arg(QuotedPath(path), file.errorString()));
    SyncFolder(QFileInfo(path).absolutePath());
    return *written;
}

TAtomicRewrite::TAtomicRewrite(const QString& path, const TFileStamp& loaded)
    : path_(path), disk_(loaded) {}

QString TAtomicRewrite::BackupPath() const {
    return path_ + QStringLiteral(".bak");
}

void TAtomicRewrite::Write(qint64 size, const TRangeReader& read,
                           const std::vector<TByteRange>& leaveOut) {
    if (FileStampOf(path_) != disk_) {
        throw EAutomationError(
            QStringLiteral("it was changed or removed by another program since it was loaded; "
                           "open the library again"));
    }
    if (!backupWritten_) {
        // The file as first loaded is kept once; an older backup is never replaced.
        const QFileInfo backup(BackupPath());
        if (backup.exists() && !backup.isFile()) {
            throw EAutomationError(QStringLiteral("no backup can be kept at %1: it is not a file")
                                       .arg(QuotedPath(BackupPath())));
        }
        if (!backup.exists())
            WriteAtomically(BackupPath(), size, read, {});
        backupWritten_ = true;
    }
    disk_ = WriteAtomically(path_, size, read, leaveOut);
}
