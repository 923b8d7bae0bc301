#include "app/MusicFolderQuestion.h"

#include "library/LibraryUrl.h"
#include "library/LocalLibraryServer.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace {

/// Enough file tracks to tell a moved library from one with a few dead tracks.
constexpr int kSampledFileTracks = 40;
/// Answers are a few lines each; a larger file is not ours.
constexpr qint64 kMaxAnswersBytes = 1 << 20;

QJsonObject ReadAnswers(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.read(kMaxAnswersBytes)).object();
}

} // namespace

TMusicFolderAnswers::TMusicFolderAnswers(const QString& dataFolder)
    : path_(dataFolder + QStringLiteral("music-folders.json")) {}

std::optional<QString> TMusicFolderAnswers::Answer(const QString& libraryPath) const {
    const QJsonObject answers = ReadAnswers(path_);
    const auto found = answers.constFind(libraryPath);
    if (found == answers.constEnd() || !found->isString())
        return std::nullopt;
    return found->toString();
}

void TMusicFolderAnswers::Remember(const QString& libraryPath, const QString& folder) {
    QJsonObject answers = ReadAnswers(path_);
    answers.insert(libraryPath, folder);
    QSaveFile file(path_);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QJsonDocument(answers).toJson());
        file.commit();
    }
}

QString MusicFolderForDisplay(const QString& musicFolderUrl) {
    const TUrlPath path = FileUrlToPath(musicFolderUrl);
    if (path.Result != TUrlPathResult::Path)
        return musicFolderUrl;
    const QString& text = path.Path;
    // "/C:/..." names drive C: of a Windows machine.
    if (text.size() >= 3 && text[0] == u'/' && text[1].isLetter() && text[2] == u':' &&
        (text.size() == 3 || text[3] == u'/')) {
        QString windows = text.mid(1);
        windows.replace(u'/', u'\\');
        return windows;
    }
    return text;
}

QString MusicFolderQuestionText(const QString& oldFolder) {
    // The folder on a line of its own: a long path would wrap anywhere in it.
    return QCoreApplication::translate("TFormSorrelbyMain",
                                       "This library comes from another computer, where its "
                                       "music folder was\n%1\nWhere is that folder now?")
        .arg(oldFolder);
}

bool LibraryFilesLookMissing(const ILocalLibraryServer& server) {
    try {
        const auto playlist = server.LibraryPlaylist();
        const auto tracks = playlist ? playlist->Tracks() : nullptr;
        if (!tracks)
            return false;
        int fileTracks = 0;
        for (int i = 1; i <= tracks->Count() && fileTracks < kSampledFileTracks; ++i) {
            const auto track = tracks->Item(i);
            const auto file = track ? track->AsFileTrack() : nullptr;
            if (!file)
                continue;
            ++fileTracks;
            if (!file->Location().isEmpty())
                return false;
        }
        return fileTracks > 0;
    } catch (const EAutomationError&) {
        // A library that cannot be read this way is no reason to ask.
        return false;
    }
}
