#include "app/AppOptions.h"

#include "library/LocalLibraryServer.h"
#include "util/IniFile.h"

#include <QCoreApplication>
#include <QDir>

namespace {

const QString kSection = QStringLiteral("Preferences");
const QString kShowGuideKey = QStringLiteral("isShowGuide");
const QString kCarryOverKey = QStringLiteral("isCarryOver");

} // namespace

void TApplicationOption::LoadOptions(const QString& path) {
    const TIniFile file(path);
    ShowGuide = file.ReadBool(kSection, kShowGuideKey, true);
    CarryOver = file.ReadBool(kSection, kCarryOverKey, true);
}

void TApplicationOption::SaveOptions(const QString& path) const {
    TIniFile file(path);
    file.WriteBool(kSection, kShowGuideKey, ShowGuide);
    file.WriteBool(kSection, kCarryOverKey, CarryOver);
}

QString ProgramFolderPath() {
    return QCoreApplication::applicationDirPath() + QLatin1Char('/');
}

QString DataFolderPath() {
    const QString folder = SorrelbyDataFolder();
    QDir().mkpath(folder);
    return folder;
}
