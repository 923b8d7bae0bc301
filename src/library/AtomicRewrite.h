#pragma once

#include "library/PlistValues.h"

#include <QString>
#include <QtGlobal>

#include <functional>
#include <vector>

/// Reads bytes [begin, end) of the original into `out`; throws EAutomationError
/// when they cannot be read.
using TRangeReader = std::function<void(qint64 begin, qint64 end, char* out)>;

/// Writes the first `size` bytes read through `read`, less the ranges to leave out
/// (in file order, not overlapping), atomically: aside in the same folder, synced,
/// renamed over the path, and the folder synced. Throws EAutomationError, leaving
/// the file at the path as it was. Returns the stamp of the file written.
TFileStamp WriteAtomically(const QString& path, qint64 size, const TRangeReader& read,
                           const std::vector<TByteRange>& leaveOut);

/// Rewrites one file, any number of times, from the content it had when it was
/// loaded: keeps that content in a backup before the first rewrite, and never
/// writes over a change another program made since the file was loaded or last
/// written.
class TAtomicRewrite {
public:
    /// `loaded`: the stamp of the file as it was read.
    TAtomicRewrite(const QString& path, const TFileStamp& loaded);

    const QString& Path() const { return path_; }
    /// Where the content as loaded is kept; an older backup there is never replaced.
    QString BackupPath() const;

    /// Writes the backup when it is still missing, then the `size` bytes of the
    /// original read through `read`, less `leaveOut`, over the file. Throws
    /// EAutomationError (saying what went wrong, without naming the file), leaving
    /// the file as it was.
    void Write(qint64 size, const TRangeReader& read, const std::vector<TByteRange>& leaveOut);

private:
    QString path_;
    /// The file as last loaded or written.
    TFileStamp disk_;
    bool backupWritten_ = false;
};
