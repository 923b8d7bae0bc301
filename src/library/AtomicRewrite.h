#pragma once

#include "library/PlistValues.h"
#include "util/FileDescriptor.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <string>
#include <vector>

/// Reads bytes [begin, end) of the original into `out`; throws EAutomationError
/// when they cannot be read.
using TRangeReader = std::function<void(qint64 begin, qint64 end, char* out)>;

/// One change of a file's bytes: [Begin, End) of the original becomes Bytes. A
/// removal has no bytes, an insertion an empty range.
struct TByteEdit {
    qint64 Begin = 0;
    qint64 End = 0;
    std::string Bytes;
};

/// Widens an element's range to its whole lines (indentation and line break) when
/// nothing else shares those lines, so that leaving it out leaves no trace.
/// `byteAt(i)` gives byte i of a text of `size` bytes.
template <typename ByteAt> TByteRange WholeLines(qint64 size, TByteRange range, ByteAt&& byteAt) {
    qint64 begin = range.Begin;
    while (begin > 0 && (byteAt(begin - 1) == '\t' || byteAt(begin - 1) == ' '))
        --begin;
    if (begin > 0 && byteAt(begin - 1) != '\n')
        return range;
    qint64 end = range.End;
    while (end < size && (byteAt(end) == '\t' || byteAt(end) == ' '))
        ++end;
    if (end < size && byteAt(end) == '\r' && end + 1 < size && byteAt(end + 1) == '\n')
        return {begin, end + 2};
    if (end < size && byteAt(end) == '\n')
        return {begin, end + 1};
    return range;
}

/// Where the byte at `at` of the original stands after the edits (file order, not
/// overlapping): bytes inserted at `at` come before it. `at` must not lie inside a
/// replaced range.
qint64 EditedOffset(const std::vector<TByteEdit>& edits, qint64 at);

/// A file just written in place of another, open for reading.
struct TWrittenFile {
    TFileIdentity Identity;
    TFileDescriptor Reader;
    /// The BLAKE2b-256 hash of its bytes (kContentHash), worked out as they were written.
    QByteArray Hash;
};

/// Writes the first `size` bytes read through `read`, with the edits applied (file
/// order, not overlapping), atomically: to a new file in the same folder as the file
/// the path names (a link's target, so that the link stays), with the mode and, where
/// the system lets us, the owner of the file at `permissionsFrom` (empty: the file it
/// replaces), synced; then calls `beforeRename`, which may throw to give up, renames
/// the new file over it and syncs the folder. Throws EAutomationError saying what went
/// wrong in the system's own words, leaving the file at the path as it was and nothing
/// beside it. `whileWriting` is called after every megabyte written (a window paints
/// meanwhile); it may throw to give up.
TWrittenFile WriteAtomically(const QString& path, qint64 size, const TRangeReader& read,
                             const std::vector<TByteEdit>& edits,
                             const std::function<void()>& beforeRename = {},
                             const QString& permissionsFrom = {},
                             const std::function<void()>& whileWriting = {});

/// Rewrites one file, any number of times: keeps the content it had when it was
/// loaded in a backup before the first rewrite, and never writes over a change
/// another program made since the file was loaded or last written.
class TAtomicRewrite {
public:
    /// `loaded`: the identity of the file as it was read.
    TAtomicRewrite(const QString& path, const TFileIdentity& loaded);

    const QString& Path() const { return path_; }
    /// Where the content as loaded is kept; an older backup there is never replaced.
    QString BackupPath() const;
    /// The file as last loaded or written.
    const TFileIdentity& Disk() const { return disk_; }
    /// The kContentHash of the file as last written; empty before the first write.
    const QByteArray& WrittenHash() const { return hash_; }
    /// True when the path still names the file as last loaded or written, unchanged.
    bool IsUnchanged() const;

    /// Writes the backup when it is still missing (with the file's mode, never wider),
    /// then the `size` bytes read through `read`, with `edits`, over the file, checking
    /// just before the rename that nobody changed it meanwhile (and calling
    /// `beforeRename`, which may throw to give up). Throws EAutomationError (saying what
    /// went wrong, without naming the file), leaving the file as it was. Returns the new
    /// file, open for reading. `whileWriting` is called as WriteAtomically calls it,
    /// for the backup too.
    TFileDescriptor Write(qint64 size, const TRangeReader& read,
                          const std::vector<TByteEdit>& edits,
                          const std::function<void()>& beforeRename = {},
                          const std::function<void()>& whileWriting = {});

private:
    /// Throws when the path no longer names the file as last loaded or written.
    void CheckUnchanged() const;

    QString path_;
    TFileIdentity disk_;
    QByteArray hash_;
    bool backupWritten_ = false;
};

/// The hash that tells a library file's content: BLAKE2b-256, a third of SHA-256's time
/// in Qt (0.26 s against 0.83 s for 138 MB), and every rewrite works it out.
constexpr QCryptographicHash::Algorithm kContentHash = QCryptographicHash::Blake2b_256;

/// The kContentHash of the first `size` bytes read through `read`.
QByteArray ContentHash(qint64 size, const TRangeReader& read);

/// An advisory lock on a file, shared by every program that writes the library
/// through this one: taken on the file itself (flock), so that a writer that
/// replaced the file meanwhile is seen. Released when destroyed.
class TFileLock {
public:
    /// Waits for the lock on the file at the path for at most `timeoutMs`, asking
    /// `cancelled` between tries; throws EAutomationError when it cannot be had.
    TFileLock(const QString& path, int timeoutMs, const std::function<bool()>& cancelled = {});
    TFileLock(const TFileLock&) = delete;
    TFileLock& operator=(const TFileLock&) = delete;

private:
    TFileDescriptor fd_;
};
