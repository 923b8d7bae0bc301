/*
 * Mounts a size-limited tmpfs over a temporary folder and detaches it at the end. Check IsMounted
 * before Fill: without the mount it would write to the disk that holds the folder.
 */
#include "support/SmallVolume.h"

#include <QByteArray>
#include <QFile>

#include <sys/mount.h>

TSmallVolume::TSmallVolume(int kilobytes) : kilobytes_(kilobytes) {
    if (!dir_.isValid())
        return;
    const QByteArray options = "size=" + QByteArray::number(kilobytes) + "k,mode=0755";
    mounted_ = ::mount("tmpfs", QFile::encodeName(dir_.path()).constData(), "tmpfs", 0,
                       options.constData()) == 0;
}

TSmallVolume::~TSmallVolume() {
    // Runs before dir_ is destroyed, so the folder is unmounted when it gets removed. MNT_DETACH
    // works even with files still open.
    if (mounted_)
        ::umount2(QFile::encodeName(dir_.path()).constData(), MNT_DETACH);
}

QString TSmallVolume::Path(const QString& name) const {
    return dir_.filePath(name);
}

bool TSmallVolume::SetReadOnly(bool readOnly) {
    const QByteArray options = "size=" + QByteArray::number(kilobytes_) + "k";
    return ::mount("tmpfs", QFile::encodeName(dir_.path()).constData(), "tmpfs",
                   MS_REMOUNT | (readOnly ? MS_RDONLY : 0), options.constData()) == 0;
}

bool TSmallVolume::Fill() {
    QFile filler(Path(QStringLiteral("filler")));
    if (!filler.open(QIODevice::WriteOnly))
        return false;
    const QByteArray block(4096, 'x');
    // A short or failed write means the volume is full.
    while (filler.write(block) == block.size()) {
    }
    filler.close();
    return true;
}
