#pragma once

#include "results/KeepRules.h"

#include <QString>

#include <vector>

/// The program's stored preferences, kept in "sorrelby100.ini" in the data folder.
class TApplicationOption {
public:
    /// "isShowGuide"; cleared only by the guide window's Close button.
    bool ShowGuide = true;
    /// "isCarryOver": the deletion's "Carry play counts, ratings and playlists over to the
    /// kept copy", as last chosen.
    bool CarryOver = true;
    /// The user's own keep orders for Auto Mark's "By Priority:", in the order saved
    /// (section "Keep Presets": "Count", then "Name1", "Rules1", ...). Entries whose
    /// rules cannot be read are left out.
    std::vector<TKeepPreset> KeepPresets;

    /// Reads the preferences from the ini file; a missing file, section or key, or a
    /// value that is not a number, reads as true. Never reports an error.
    void LoadOptions(const QString& path);
    /// Writes them as "1" or "0", creating the file and its section when missing.
    /// A failure is not reported: the folder may be unwritable.
    void SaveOptions(const QString& path) const;
};

/// The preferences file's name in the data folder.
inline constexpr char kOptionsFileName[] = "sorrelby100.ini";

/// The folder of the program's own file, ending with "/".
QString ProgramFolderPath();
/// The user's data folder followed by "Marrowick/Sorrelby/", created with its
/// parents when missing (a failure is not reported); ends with "/".
QString DataFolderPath();
