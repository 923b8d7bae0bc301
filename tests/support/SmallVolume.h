#pragma once

#include <QString>
#include <QTemporaryDir>

// A volume of its own for a test that needs a disk to fill up or to be read-only:
// a small tmpfs mounted on a temporary folder. Mounting needs root (CI runs as
// root); elsewhere the volume is not made and the test says so and skips.

class TSmallVolume {
public:
    /// Mounts `kilobytes` of tmpfs; IsMounted() tells whether it worked.
    explicit TSmallVolume(int kilobytes);
    ~TSmallVolume();
    TSmallVolume(const TSmallVolume&) = delete;
    TSmallVolume& operator=(const TSmallVolume&) = delete;

    bool IsMounted() const { return mounted_; }
    /// The absolute path of a name on the volume.
    QString Path(const QString& name) const;
    /// Makes the volume read-only (true) or writable again; false when that failed.
    bool SetReadOnly(bool readOnly);
    /// Fills the volume's free room with one file, so that the next write fails.
    bool Fill();

private:
    QTemporaryDir dir_;
    bool mounted_ = false;
    int kilobytes_;
};
