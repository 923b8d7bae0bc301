/*
 * Tests the update check from the Help menu against an HTTP server inside the test process, and
 * the field splitter it is used with. A test sets what the server answers for a path, triggers the
 * menu item and compares the message boxes that came up, the pages that were opened and the file
 * left in the data folder. Client and server share one thread, so the server answers while the
 * check runs its event loop. The server picks its port when it is built, and the fixture then
 * writes the address into the form's settings.
 */
#include "app/UpdateCheck.h"

#include "HelpMenuFixture.h"

#include <QAction>
#include <QHostAddress>
#include <QStringEncoder>
#include <QTcpServer>
#include <QTcpSocket>

#include <map>

namespace {

// Boxes are compared as one string each: the kind of box, its title and its text, joined by
// colons.
const QString kNoNewVersion =
    QStringLiteral("information: Sorrelby: There's no new version available");
const QString kCannotRetrieve =
    QStringLiteral("critical: Sorrelby: Cannot retrieve information from internet.");
const QString kDownloadUrl = QStringLiteral("https://download.example.net/sorrelby/");

/// The question the update check asks about a newer version, around its middle lines.
QString NewVersionQuestion(const QString& middle) {
    return QStringLiteral("question: Sorrelby: New version available\n") + middle +
           QStringLiteral("Do you want to download a new version ?");
}

/// A small HTTP server on the loopback address. Each path answers with its status and
/// body; a silent path never answers; anything else is not found.
class TTinyHttpServer {
public:
    // No port is given, so the system picks a free one and test runs side by side do not collide.
    TTinyHttpServer() {
        EXPECT_TRUE(server_.listen(QHostAddress::LocalHost));
        QObject::connect(&server_, &QTcpServer::newConnection, [this] { Accept(); });
    }

    QString Url(const QString& path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
    }
    void Serve(const QByteArray& path, const QByteArray& body, int status = 200) {
        routes_[path] = {status, body};
    }
    // Status 0 is not an HTTP status, so it can mark the path whose requests are left hanging.
    void Silence(const QByteArray& path) { routes_[path] = {0, {}}; }

    /// The head of the last request, as it came.
    QByteArray LastRequest;

private:
    struct TRoute {
        int Status;
        QByteArray Body;
    };

    void Accept() {
        // One signal may stand for several waiting connections, so they are taken until none is
        // left.
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            // The socket is also the context object, so the handler is disconnected when the
            // socket is destroyed.
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                // A request may arrive in several pieces, so bytes are gathered per connection
                // until the blank line that ends the head. A request body would not be read.
                pending_[socket] += socket->readAll();
                const qsizetype end = pending_[socket].indexOf("\r\n\r\n");
                if (end >= 0)
                    Answer(socket, pending_[socket].left(end));
            });
        }
    }

    void Answer(QTcpSocket* socket, const QByteArray& head) {
        LastRequest = head;
        // "GET /update/new.txt HTTP/1.1" split at spaces gives the path as item 1. value() yields
        // an empty path for a malformed line, which then gets the 404 answer unless a route has
        // that key.
        const QByteArray path = head.split(' ').value(1);
        const auto route = routes_.find(path);
        const TRoute answer = route != routes_.end() ? route->second : TRoute{404, "Not found"};
        // Returns with the connection still open, so the client gets neither data nor an end and
        // has to run into its own timeout.
        if (answer.Status == 0)
            return;
        socket->write("HTTP/1.1 " + QByteArray::number(answer.Status) + " Status\r\n" +
                      "Content-Type: text/plain\r\nContent-Length: " +
                      QByteArray::number(answer.Body.size()) + "\r\nConnection: close\r\n\r\n" +
                      answer.Body);
        // Closes only after the bytes still waiting have been written, so the body is not cut
        // short.
        socket->disconnectFromHost();
    }

    QTcpServer server_;
    std::map<QByteArray, TRoute> routes_;
    std::map<QTcpSocket*, QByteArray> pending_;
};

class UpdateCheckTest : public HelpMenuFixture {
protected:
    void SetUp() override {
        // The download honours the desktop's proxy; the test server is on this machine.
        qputenv("no_proxy", "127.0.0.1,localhost");
        // form_ belongs to the base fixture, so its settings are changed after the base set-up.
        HelpMenuFixture::SetUp();
        form_->WebLinks.Settings.UpdateInfoUrl = server_.Url(QStringLiteral("/update/new.txt"));
        form_->WebLinks.Settings.DownloadUrl = kDownloadUrl;
        form_->WebLinks.Settings.FetchTimeoutMs = 10000;
    }

    /// "Check for Updates..." from the Help menu, answering its box with answer;
    /// returns the boxes that came up.
    QStringList Check(QMessageBox::StandardButton answer = QMessageBox::No) {
        // trigger() has to return only when the whole check is over, download included, because
        // the boxes are read straight after it.
        TMessageBoxAnswerer answerer(answer);
        Child<QAction>(form_, "CheckForUpdatesItem")->trigger();
        return answerer.Seen;
    }

    QString NewTxt() const { return form_->DataFolder + QStringLiteral("new.txt"); }

    TTinyHttpServer server_;
};

QByteArray Utf16(const QString& text, QStringConverter::Encoding encoding) {
    // An encoder for a fixed byte order writes no byte order mark unless asked to, and the mark is
    // what these cases are about.
    QStringEncoder encoder(encoding, QStringConverter::Flag::WriteBom);
    return encoder(text);
}

} // namespace

// Fields count from 1, and a number outside the text gives an empty string. Each character of the
// delimiters separates by itself, so "a,b;c" with ";," has b as field 2; two in a row enclose an
// empty field, and with no delimiters the whole text is field 1.
TEST(GetField, Rules) {
    const struct {
        const char* Text;
        int N;
        const char* Delimiters;
        const char* Expected;
    } cases[] = {
        {"2.3.1;2011-05-02", 1, ";", "2.3.1"},
        {"2.3.1;2011-05-02", 2, ";", "2011-05-02"},
        {"2.3.1;2011-05-02", 3, ";", ""},
        {"2.3.1", 1, ";", "2.3.1"},
        {"2.3.1", 2, ";", ""},
        {"", 1, ";", ""},
        {"", 2, ";", ""},
        {"a;", 2, ";", ""},
        {";b", 1, ";", ""},
        {";b", 2, ";", "b"},
        {"a;b;c", 2, ";", "b"},
        {"a;b;c", 3, ";", "c"},
        {"a;;c", 2, ";", ""},
        {"a;;c", 3, ";", "c"},
        {"a,b;c", 2, ";,", "b"},
        {"a,b;c", 3, ";,", "c"},
        {"a;b", 0, ";", ""},
        {"a;b", -1, ";", ""},
        {"abc", 1, "", "abc"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetField(QString::fromUtf8(c.Text), c.N, QString::fromUtf8(c.Delimiters)),
                  QString::fromUtf8(c.Expected))
            << c.Text << " field " << c.N;
    }
}

TEST_F(UpdateCheckTest, VersionsNotesAndEncodings) {
    const QString withNotes = QStringLiteral("Version 2.3.1 updated on 2 mai 2011\n\nFaster "
                                             "search\nÉtiquettes lues\n日本語のタイトル\n\n");
    const QString notesFile =
        QStringLiteral("Faster search\r\nÉtiquettes lues\r\n日本語のタイトル\r\n");
    // Versions are compared as integers with the dots taken out: 2.3.1 becomes 231, above the
    // program's 230, while 2.2.9 becomes 229. What is left has to be a number, spaces included,
    // and 99999999999 is past the 32-bit limit of 2147483647. An empty file counts as no new
    // version, but a blank first line is an error. Line ends of all three kinds reach the question
    // as "\n".
    const struct {
        const char* Name;
        QByteArray Body;
        QString Expected;
    } cases[] = {
        {"newer", "2.3.1;2011-05-02",
         NewVersionQuestion(QStringLiteral("Version 2.3.1 updated on 2011-05-02\n\n"))},
        {"same", "2.3.0;2011-01-10\r\nNothing new\r\n", kNoNewVersion},
        {"older", "2.2.9;2010-12-01", kNoNewVersion},
        // Two digits: 30 is below 230.
        {"two digits", "3.0;2012-01-01", kNoNewVersion},
        {"no date", "2.4.0", NewVersionQuestion(QStringLiteral("Version 2.4.0 updated on \n\n"))},
        {"empty", "", kNoNewVersion},
        {"notes", "2.3.1;May 2011\nOne\rTwo\r\nThree\n",
         NewVersionQuestion(
             QStringLiteral("Version 2.3.1 updated on May 2011\n\nOne\nTwo\nThree\n\n"))},
        {"utf-8 mark",
         "\xEF\xBB\xBF" + (QStringLiteral("2.3.1;2 mai 2011\r\n") + notesFile).toUtf8(),
         NewVersionQuestion(withNotes)},
        {"utf-16 little-endian mark",
         Utf16(QStringLiteral("2.3.1;2 mai 2011\r\n") + notesFile, QStringConverter::Utf16LE),
         NewVersionQuestion(withNotes)},
        {"utf-16 big-endian mark",
         Utf16(QStringLiteral("2.3.1;2 mai 2011\r\n") + notesFile, QStringConverter::Utf16BE),
         NewVersionQuestion(withNotes)},
        // No mark: the system's encoding, UTF-8 under the tests' locale.
        {"no mark", (QStringLiteral("2.3.1;2 mai 2011\r\n") + notesFile).toUtf8(),
         NewVersionQuestion(withNotes)},
        // Notes are shown as they are, markup included.
        {"markup", "2.3.1;<b>May</b>\n<a href='x'>more</a>",
         NewVersionQuestion(
             QStringLiteral("Version 2.3.1 updated on <b>May</b>\n\n<a href='x'>more</a>\n\n"))},
        {"letters", "2.3.1b;2011",
         QStringLiteral("critical: Sorrelby: '231b' is not a valid "
                        "integer value.")},
        {"spaces", " 2.3.1 ;2011",
         QStringLiteral("critical: Sorrelby: ' 231 ' is not a valid "
                        "integer value.")},
        {"blank first line", "\n2.3.1;2011",
         QStringLiteral("critical: Sorrelby: '' is not a "
                        "valid integer value.")},
        {"too large", "99999999999;2011",
         QStringLiteral("critical: Sorrelby: '99999999999' is "
                        "not a valid integer value.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        server_.Serve("/update/new.txt", c.Body);
        // The box is answered with No, so even a newer version must not open the download page.
        EXPECT_EQ(Check(), QStringList{c.Expected});
        EXPECT_TRUE(Opened.isEmpty());
        // The download stays in the data folder as it came.
        QFile saved(NewTxt());
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
        EXPECT_EQ(saved.readAll(), c.Body);
    }
}

TEST_F(UpdateCheckTest, YesOpensTheDownloadPageAndTheRequestIsAlwaysFresh) {
    server_.Serve("/update/new.txt", "2.3.1;2011-05-02\r\n");
    EXPECT_EQ(
        Check(QMessageBox::Yes),
        QStringList{NewVersionQuestion(QStringLiteral("Version 2.3.1 updated on 2011-05-02\n\n"))});
    EXPECT_EQ(Opened, QStringList{kDownloadUrl});

    const QByteArray head = server_.LastRequest;
    EXPECT_TRUE(head.startsWith("GET /update/new.txt HTTP/1.1\r\n")) << head.toStdString();
    EXPECT_TRUE(head.contains("\r\nCache-Control: no-cache\r\n")) << head.toStdString();
    // The program names itself by its executable's file name, which here is that of the test
    // binary.
    const QByteArray agent = QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8();
    EXPECT_TRUE(head.contains("\r\nUser-Agent: " + agent + "\r\n")) << head.toStdString();
}

TEST_F(UpdateCheckTest, FailuresSayTheInformationCannotBeRetrieved) {
    const QString missing = server_.Url(QStringLiteral("/update/gone.txt"));
    QString nobody;
    {
        // Listening and closing again at the end of the block yields a port on which nobody
        // answers any more.
        QTcpServer closed;
        ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
        nobody = QStringLiteral("http://127.0.0.1:%1/new.txt").arg(closed.serverPort());
    }
    server_.Silence("/update/silent.txt");
    const struct {
        const char* Name;
        QString Url;
        bool NewTxtIsAFolder = false;
        int TimeoutMs = 10000;
    } cases[] = {
        {"not found", missing},
        {"nobody listening", nobody},
        {"never answers", server_.Url(QStringLiteral("/update/silent.txt")), false, 300},
        {"not a web address", QStringLiteral("no scheme at all")},
        {"file cannot be written", server_.Url(QStringLiteral("/update/new.txt")), true},
    };
    // Served properly, so that in the folder case writing the file is the one step that can fail.
    server_.Serve("/update/new.txt", "2.3.1;2011-05-02");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // A file from an earlier check must not stand in for the failed download.
        QDir().rmdir(NewTxt());
        // Version 9.9.9 would count as 999 and bring up the question if the old file were read
        // after a failed download. In the folder case new.txt cannot be written because a folder
        // has its name.
        if (c.NewTxtIsAFolder)
            ASSERT_TRUE(QDir().mkpath(NewTxt()));
        else
            WriteTestFile(NewTxt(), "9.9.9;from an earlier check");
        form_->WebLinks.Settings.UpdateInfoUrl = c.Url;
        form_->WebLinks.Settings.FetchTimeoutMs = c.TimeoutMs;
        EXPECT_EQ(Check(), QStringList{kCannotRetrieve});
        EXPECT_FALSE(QFileInfo(NewTxt()).isFile());
        EXPECT_TRUE(Opened.isEmpty());
    }
}
