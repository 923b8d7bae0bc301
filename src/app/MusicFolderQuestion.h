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

    /// The answer given for the library file: a folder (empty text in files of older
    /// versions, which kept a Cancel); nothing when none was kept.
    std::optional<QString> Answer(const QString& libraryPath) const;
    /// Keeps the answer, a folder; a failure to write only means asking again next time.
    void Remember(const QString& libraryPath, const QString& folder);

private:
    QString path_;
};

/// A library's music folder as its own machine writes it: "C:\\Users\\Ann\\Music\\" for a
/// Windows drive, the path for other file URLs, the URL itself otherwise.
QString MusicFolderForDisplay(const QString& musicFolderUrl);

/// The question asked about a moved library's music folder, shown as `oldFolder`.
QString MusicFolderQuestionText(const QString& oldFolder);

/// True when the library's file tracks read as missing: the first file tracks (up to
/// a few dozen) all have no file. A library brought from another machine looks so.
bool LibraryFilesLookMissing(const ILocalLibraryServer& server);
