/*
 * Reads and writes the stored preferences through TIniFile and builds two folder paths. Presets
 * are kept as a counted list: Count gives the length, and PresetKey builds the numbered keys for
 * both loading and saving. LoadOptions replaces the presets in memory, so it drops those not yet
 * saved.
 */
#include "app/AppOptions.h"

#include "library/LocalLibraryServer.h"
#include "util/IniFile.h"

#include <QCoreApplication>
#include <QDir>

#include <algorithm>

namespace {

const QString kSection = QStringLiteral("Preferences");
const QString kShowGuideKey = QStringLiteral("isShowGuide");
const QString kCarryOverKey = QStringLiteral("isCarryOver");
const QString kPresetSection = QStringLiteral("Keep Presets");
const QString kPresetCountKey = QStringLiteral("Count");

// Keys count from 1 while the vector counts from 0: "Name" with index 0 gives "Name1".
QString PresetKey(const char* kind, std::size_t index) {
    return QLatin1String(kind) + QString::number(index + 1);
}

} // namespace

void TApplicationOption::LoadOptions(const QString& path) {
    const TIniFile file(path);
    ShowGuide = file.ReadBool(kSection, kShowGuideKey, true);
    CarryOver = file.ReadBool(kSection, kCarryOverKey, true);
    KeepPresets.clear();
    // Clamped before the cast to an unsigned type, so a damaged count cannot drive a huge loop: -5
    // becomes 0 and 5000 becomes 1000.
    const qint64 count =
        std::clamp<qint64>(file.ReadInteger(kPresetSection, kPresetCountKey, 0), 0, 1000);
    for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i) {
        TKeepPreset preset;
        preset.Name = file.ReadString(kPresetSection, PresetKey("Name", i), QString());
        QString error;
        if (!preset.Name.isEmpty() &&
            ParseKeepRules(file.ReadString(kPresetSection, PresetKey("Rules", i), QString()),
                           preset.Rules, error))
            KeepPresets.push_back(preset);
    }
}

void TApplicationOption::SaveOptions(const QString& path) const {
    TIniFile file(path);
    file.WriteBool(kSection, kShowGuideKey, ShowGuide);
    file.WriteBool(kSection, kCarryOverKey, CarryOver);
    // A file without presets stays as it was.
    if (KeepPresets.empty() &&
        file.ReadString(kPresetSection, kPresetCountKey, QString()).isEmpty())
        return;
    // Nothing here removes higher-numbered keys of a longer earlier list. They do no harm, because
    // LoadOptions stops at Count.
    file.WriteString(kPresetSection, kPresetCountKey, QString::number(KeepPresets.size()));
    for (std::size_t i = 0; i < KeepPresets.size(); ++i) {
        file.WriteString(kPresetSection, PresetKey("Name", i), KeepPresets[i].Name);
        file.WriteString(kPresetSection, PresetKey("Rules", i),
                         KeepRulesText(KeepPresets[i].Rules));
    }
}

QString ProgramFolderPath() {
    return QCoreApplication::applicationDirPath() + QLatin1Char('/');
}

QString DataFolderPath() {
    const QString folder = SorrelbyDataFolder();
    QDir().mkpath(folder);
    return folder;
}
