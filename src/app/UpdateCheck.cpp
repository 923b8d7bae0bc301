/*
 * Fetches a small text file from the server and tells the user whether it announces a newer
 * version. The download runs in a local event loop, so the caller waits until the reply finishes
 * or the deadline aborts it, and the file on disk carries the answer from the download to the
 * reading. Its first line holds version and date separated by a semicolon, and the later lines are
 * notes shown with the offer. A failed fetch or a malformed version is thrown to the caller.
 */
#include "app/UpdateCheck.h"

#include "app/ErrorReport.h"
#include "app/WebLinks.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <memory>
#include <stdexcept>

namespace {

// Only marked for the translation tools here; the lookup happens when the error is thrown, by
// which time the translators can be installed.
const char* const kCannotRetrieve =
    QT_TRANSLATE_NOOP("TUpdateCheck", "Cannot retrieve information from internet");

/// The proxy the desktop is set up with, for this manager only.
class TSystemProxyFactory : public QNetworkProxyFactory {
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override {
        return systemProxyForQuery(query);
    }
};

/// The wait cursor while the window waits for the server.
class TWaitCursor {
public:
    TWaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TWaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;
};

/// A text file's bytes as text: a UTF-16 (either byte order) or UTF-8 byte-order
/// mark selects that encoding, anything else is in the system's 8-bit encoding.
QString DecodeTextFile(const QByteArray& bytes) {
    struct TMark {
        QByteArrayView Bytes;
        QStringConverter::Encoding Encoding;
    };
    static const TMark marks[] = {{"\xFF\xFE", QStringConverter::Utf16LE},
                                  {"\xFE\xFF", QStringConverter::Utf16BE},
                                  {"\xEF\xBB\xBF", QStringConverter::Utf8}};
    for (const TMark& mark : marks) {
        if (bytes.startsWith(mark.Bytes)) {
            QStringDecoder decoder(mark.Encoding, QStringConverter::Flag::Stateless);
            // The mark is cut off before decoding, so that it cannot stand in front of the version
            // and fail the digit check.
            return decoder(QByteArrayView(bytes).sliced(mark.Bytes.size()));
        }
    }
    QStringDecoder decoder(QStringDecoder::System);
    return decoder(bytes);
}

/// Lines end at a CR, an LF or a CR LF; a break at the very end starts no new line.
QStringList SplitLines(const QString& text) {
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        lines << text.mid(start, i - start);
        // A CR LF pair is stepped over as one break: "a\r\nb\r\n" gives "a" and "b", and start
        // then equals the size, so no empty last line follows.
        if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        lines << text.mid(start);
    return lines;
}

/// The version's digits as a number; only decimal digits may make it up.
int VersionNumber(const QString& digits) {
    // The characters are checked first because toInt alone would accept a sign or spaces around
    // the number. An empty text fails here, and a number too large for int fails in toInt.
    bool ok = !digits.isEmpty();
    for (const QChar c : digits)
        ok = ok && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    const int number = ok ? digits.toInt(&ok) : 0;
    if (!ok) {
        throw std::runtime_error(
            QStringLiteral("'%1' is not a valid integer value").arg(digits).toStdString());
    }
    return number;
}

} // namespace

bool FetchUrlToFile(const QString& url, const QString& fileName, int timeoutMs) {
    QNetworkAccessManager manager;
    // The manager takes ownership of the factory.
    manager.setProxyFactory(new TSystemProxyFactory);
    QNetworkRequest request{QUrl(url)};
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setRawHeader("Cache-Control", "no-cache");
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    // Declared after the manager so that it is destroyed first; the manager is the reply's parent
    // and would otherwise delete it a second time.
    const std::unique_ptr<QNetworkReply> reply(manager.get(request));

    // The window stays painted but takes no input until the answer or the time-out.
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    // Aborting makes the reply finish with an error, so a time-out leaves the loop by the same
    // signal as an answer and is then caught by the error check.
    QObject::connect(&deadline, &QTimer::timeout, reply.get(), &QNetworkReply::abort);
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    deadline.start(timeoutMs);
    // A reply that is already finished has sent its signal, and a loop started after that would
    // have nothing to end it.
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (reply->error() != QNetworkReply::NoError)
        return false;
    const QByteArray body = reply->readAll();
    if (fileName.isEmpty())
        return true;
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // A short write counts as failure, and the flush brings out errors that buffering would hide
    // until the file closes.
    return file.write(body) == body.size() && file.flush();
}

QString GetField(const QString& text, int n, const QString& delimiters) {
    // Counts the delimiters passed. In "2.4.0;1 May;x" field 2 starts at 6 and ends at the second
    // semicolon, giving "1 May"; field 3 has no delimiter after it and is the rest of the text, as
    // two ends were counted.
    int ends = 0;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!delimiters.contains(text[i]))
            continue;
        if (++ends == n)
            return text.mid(start, i - start);
        start = i + 1;
    }
    return ends == n - 1 ? text.mid(start) : QString();
}

void CheckForUpdates(const TWebLinks& links, const QString& dataFolder, QWidget* owner) {
    const QString fileName = dataFolder + QStringLiteral("new.txt");
    if (QFileInfo(fileName).isFile())
        QFile::remove(fileName);
    bool fetched = false;
    {
        // The inner scope restores the cursor before an error is thrown or a message box opens.
        const TWaitCursor waiting;
        fetched =
            FetchUrlToFile(links.Settings.UpdateInfoUrl, fileName, links.Settings.FetchTimeoutMs);
    }
    QFile file(fileName);
    if (!fetched || !QFileInfo(fileName).isFile() || !file.open(QIODevice::ReadOnly))
        throw std::runtime_error(
            QCoreApplication::translate("TUpdateCheck", kCannotRetrieve).toStdString());
    const QStringList lines = SplitLines(DecodeTextFile(file.readAll()));

    bool newer = false;
    QString version;
    QString date;
    // An empty file has no lines and ends in the message that there is no new version.
    if (!lines.isEmpty()) {
        version = GetField(lines[0], 1, QStringLiteral(";"));
        date = GetField(lines[0], 2, QStringLiteral(";"));
        // Works on versions of three single digits, as ProgramVersion is written: "2.3.1" becomes
        // 231, which is above 230. The dots are removed from a copy, since the message shows the
        // version as received.
        newer = VersionNumber(QString(version).remove(QLatin1Char('.'))) > ProgramVersion;
    }
    QString notes;
    if (lines.size() >= 2) {
        notes = QStringLiteral("\n");
        for (qsizetype i = 1; i < lines.size(); ++i)
            notes += lines[i] + QLatin1Char('\n');
    }

    if (newer) {
        const QString text =
            QCoreApplication::translate("TUpdateCheck", "New version available\nVersion ") +
            version + QCoreApplication::translate("TUpdateCheck", " updated on ") + date +
            QLatin1Char('\n') + notes +
            QCoreApplication::translate("TUpdateCheck",
                                        "\nDo you want to download a new version ?");
        if (ShowMessageBox(QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No, owner,
                           QMessageBox::Yes) == QMessageBox::Yes) {
            links.Open(QUrl(links.Settings.DownloadUrl));
        }
    } else {
        ShowMessageBox(
            QMessageBox::Information,
            QCoreApplication::translate("TUpdateCheck", "There's no new version available"),
            QMessageBox::Ok, owner);
    }
}
