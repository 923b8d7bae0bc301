#pragma once

#include <QString>

/// Opens the file's folder in the desktop's file manager with the file selected
/// (org.freedesktop.FileManager1.ShowItems over the session bus); when no file
/// manager answers, opens the folder itself. The outcome is not reported.
void ShowInFileManager(const QString& path);
