/*
 * Cuts paths apart and compares folders purely as text, without consulting the file system.
 */
#include "util/PathText.h"

namespace {

QString WithTrailingSlash(const QString& folder) {
    return folder.endsWith(u'/') ? folder : folder + u'/';
}

/// The "/" that stand at position 3 or later, counting from 1.
qsizetype CountLevels(const QString& folder) {
    qsizetype count = 0;
    for (qsizetype i = 2; i < folder.size(); ++i)
        if (folder.at(i) == u'/')
            ++count;
    return count;
}

} // namespace

QString FolderPart(const QString& path) {
    return path.left(path.lastIndexOf(u'/') + 1);
}

QString ExtensionPart(const QString& path) {
    const qsizetype dot = path.lastIndexOf(u'.');
    // The dot in "/a.b/c" belongs to a folder, so there is no extension.
    if (dot < 0 || dot < path.lastIndexOf(u'/'))
        return {};
    return path.mid(dot);
}

int IsBelowFolder(const QString& folder, const QString& base) {
    if (folder.isEmpty() || base.isEmpty())
        return -1;
    // The added slash keeps "/music2" from counting as below "/music". "/a/b" against "/a" has
    // levels 2 and 1 and gives 1.
    const QString below = WithTrailingSlash(folder);
    const QString above = WithTrailingSlash(base);
    return CountLevels(above) < CountLevels(below) && below.startsWith(above) ? 1 : -1;
}
