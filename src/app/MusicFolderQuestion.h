#pragma once

#include <QString>

#include <optional>

class ILocalLibraryServer;

/// The answers the user gave to "where is this library's music folder now?", one per
/// library file, kept in the data folder so that each library is asked about once.
class TMusicFolderAnswers {
public:
    /// dataFolder ends with "/".
    explicit TMusicFolderAnswers(const QString& dataFolder);

    /// The answer given for the library file: a folder, or empty text when the user
    /// gave none; nothing when the user was never asked.
    std::optional<QString> Answer(const QString& libraryPath) const;
    /// Keeps the answer (empty: the user gave none); a failure to write only means
    /// asking again next time.
    void Remember(const QString& libraryPath, const QString& folder);

private:
    QString path_;
};

/// True when the library's file tracks read as missing: the first file tracks (up to
/// a few dozen) all have no file. A library brought from another machine looks so.
bool LibraryFilesLookMissing(const ILocalLibraryServer& server);
