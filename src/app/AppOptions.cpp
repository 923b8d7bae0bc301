#include "app/AppOptions.h"

#include "util/IniFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

namespace {

const QString kSection = QStringLiteral("Preferences");
const QString kShowGuideKey = QStringLiteral("isShowGuide");

} // namespace

void TApplicationOption::LoadOptions(const QString& path) {
    ShowGuide = TIniFile(path).ReadBool(kSection, kShowGuideKey, true);
}

void TApplicationOption::SaveOptions(const QString& path) const {
    TIniFile(path).WriteBool(kSection, kShowGuideKey, ShowGuide);
}

QString ProgramFolderPath() {
    return QCoreApplication::applicationDirPath() + QLatin1Char('/');
}

QString DataFolderPath() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                           QStringLiteral("/Marrowick/Sorrelby/");
    QDir().mkpath(folder);
    return folder;
}
