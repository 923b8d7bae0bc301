/*
 * Moves real files to the trash and then inspects both halves of each entry: the stored file and
 * the information file beside it. The recorded path is read back through GLib, so the escaping is
 * judged by another implementation and not by the code that wrote it. One test stays on the home
 * volume and uses the trash in the user's data folder; the other mounts a small volume of its own
 * and walks through the order in which its trash folders are chosen.
 */
#include "util/FreedesktopTrash.h"
#include "support/FileBytes.h"
#include "support/SmallVolume.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <glib.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Base of the home trash. On Linux, Qt takes it from XDG_DATA_HOME when that is set, so the
// environment decides which trash the tests fill.
QString DataFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

// Replaces existing content, which lets a test put a new file where the trashed one was. A failed
// assertion leaves only this helper, and the calling test goes on. The file is closed on return,
// so the bytes are on disk before it is moved.
void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

/// The "Path" of an information entry as GLib reads it back: its key file reader,
/// then its percent-decoding.
QByteArray PathAsGLibReadsIt(const QString& infoPath) {
    GKeyFile* keys = g_key_file_new();
    QByteArray path;
    // An unreadable file, a missing key or an invalid escape each end in an empty result, which
    // cannot equal the path a test expects. g_free accepts null, so the cleanup needs no checks.
    if (g_key_file_load_from_file(keys, QFile::encodeName(infoPath).constData(), G_KEY_FILE_NONE,
                                  nullptr)) {
        gchar* value = g_key_file_get_string(keys, "Trash Info", "Path", nullptr);
        gchar* decoded = value ? g_uri_unescape_string(value, nullptr) : nullptr;
        path = decoded ? QByteArray(decoded) : QByteArray();
        g_free(decoded);
        g_free(value);
    }
    g_key_file_free(keys);
    return path;
}

} // namespace

TEST(FreedesktopTrash, EntriesNameTheFileSoThatItGoesBackWhereItWas) {
    // Created below the home folder so that it normally shares a volume with the data folder; from
    // another volume the file would not go to the home trash.
    QTemporaryDir dir(QDir::homePath() + QStringLiteral("/trash-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    // The names target the escaping. "a%20b" must have its percent sign escaped, or decoding would
    // turn it into "a b", and a raw line break would end the Path line early.
    for (const char* name : {"100% Pure Love.m4a", "a%20b.m4a", "two\nlines.m4a", "Café #1?.m4a"}) {
        SCOPED_TRACE(name);
        const QString path = dir.filePath(QString::fromUtf8(name));
        WriteFile(path, name);
        const TTrashMove move = MoveToFreedesktopTrash(path, DataFolder());
        ASSERT_TRUE(move.Moved) << move.Error.toStdString();
        EXPECT_FALSE(QFile::exists(path));
        EXPECT_EQ(QFileInfo(move.TrashedPath).absolutePath(), DataFolder() + "/Trash/files");
        EXPECT_EQ(ReadAll(move.TrashedPath), QByteArray(name));
        EXPECT_EQ(PathAsGLibReadsIt(move.InfoPath), QFile::encodeName(path));
        EXPECT_TRUE(ReadAll(move.InfoPath).contains("\nDeletionDate=2"));
    }
    // Slashes and the tilde stay literal, while a plus sign and a line break are escaped along
    // with the space and the percent sign.
    EXPECT_EQ(TrashInfoPathValue("/m/100% a+b\n~.m4a"), QByteArray("/m/100%25%20a%2Bb%0A~.m4a"));

    // A second file of the same name gets a name of its own; a folder never goes.
    const QString path = dir.filePath(QStringLiteral("song.mp3"));
    WriteFile(path, "first");
    const TTrashMove first = MoveToFreedesktopTrash(path, DataFolder());
    // The first move has freed the path, so the same name can be written again. Both entries must
    // record the same original path although their stored names differ.
    WriteFile(path, "second");
    const TTrashMove second = MoveToFreedesktopTrash(path, DataFolder());
    ASSERT_TRUE(first.Moved && second.Moved);
    EXPECT_NE(first.TrashedPath, second.TrashedPath);
    EXPECT_EQ(ReadAll(first.TrashedPath), QByteArray("first"));
    EXPECT_EQ(ReadAll(second.TrashedPath), QByteArray("second"));
    EXPECT_EQ(PathAsGLibReadsIt(second.InfoPath), QFile::encodeName(path));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("album.mp3")));
    EXPECT_FALSE(
        MoveToFreedesktopTrash(dir.filePath(QStringLiteral("album.mp3")), DataFolder()).Moved);
}

TEST(FreedesktopTrash, AFileOnAnotherVolumeGoesToThatVolumesTrash) {
    // Mounting needs privileges, so without them the test is skipped.
    TSmallVolume volume(256);
    if (!volume.IsMounted())
        GTEST_SKIP() << "a volume of its own needs root";
    const QString uid = QString::number(::getuid());
    const QString path = volume.Path(QStringLiteral("Music/100% a b.m4a"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    WriteFile(path, "audio");

    TTrashMove move = MoveToFreedesktopTrash(path, DataFolder());
    ASSERT_TRUE(move.Moved) << move.Error.toStdString();
    EXPECT_EQ(QFileInfo(move.TrashedPath).absolutePath(),
              volume.Path(QStringLiteral(".Trash-%1/files").arg(uid)));
    // On a separate volume the path is recorded relative to the top of that volume, so it stays
    // valid when the volume is mounted elsewhere.
    EXPECT_EQ(PathAsGLibReadsIt(move.InfoPath), QByteArray("Music/100% a b.m4a"));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(volume.Path(".Trash-" + uid)).constData(), &info), 0);
    // The per-user trash sits on a volume others may be able to read, so only its owner gets
    // access.
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // The administrator's shared trash, a sticky folder, comes first.
    const QString shared = volume.Path(QStringLiteral(".Trash"));
    ASSERT_TRUE(QDir().mkdir(shared));
    // The mode is set by chmod because mkdir applies the umask. The leading 1 is the sticky bit,
    // which lets users delete only their own entries in a folder that all can write to.
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    WriteFile(path, "audio");
    move = MoveToFreedesktopTrash(path, DataFolder());
    ASSERT_TRUE(move.Moved) << move.Error.toStdString();
    EXPECT_EQ(QFileInfo(move.TrashedPath).absolutePath(), shared + "/" + uid + "/files");

    // One that is not sticky is nobody's trash, and a volume without a trash of its own
    // keeps the file.
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 0777), 0);
    ASSERT_TRUE(QDir(volume.Path(".Trash-" + uid)).removeRecursively());
    // A plain file under the trash folder's name keeps that folder from being created, even for
    // root. With the shared trash refused as well, no place on the volume is left.
    ASSERT_TRUE(QFile(volume.Path(".Trash-" + uid)).open(QIODevice::WriteOnly)); // in the way
    WriteFile(path, "audio");
    move = MoveToFreedesktopTrash(path, DataFolder());
    EXPECT_FALSE(move.Moved);
    EXPECT_EQ(move.Error, QStringLiteral("its volume has no trash of yours"));
    EXPECT_EQ(ReadAll(path), QByteArray("audio"));
}
