#pragma once

#include <QDir>
#include <QString>

/// Makes a folder the current one for the life of the guard.
class TCurrentFolderGuard {
public:
    explicit TCurrentFolderGuard(const QString& folder) : old_(QDir::currentPath()) {
        QDir::setCurrent(folder);
    }
    ~TCurrentFolderGuard() { QDir::setCurrent(old_); }
    TCurrentFolderGuard(const TCurrentFolderGuard&) = delete;
    TCurrentFolderGuard& operator=(const TCurrentFolderGuard&) = delete;

private:
    QString old_;
};
