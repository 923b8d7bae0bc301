// The German translation as the program loads it from beside itself: this test runs
// with LANGUAGE=de. sorrelby-scan loads none, and the other tests show the English
// texts unchanged.
#include "app/Translations.h"

#include "AppTestSupport.h"
#include "app/AboutForm.h"
#include "app/AutoMarkForm.h"
#include "app/CriteriaForm.h"
#include "app/DeleteDialogForm.h"
#include "app/DeletionReport.h"
#include "app/GuideForm.h"
#include "app/ProcessListForm.h"
#include "app/SorrelbyMainForm.h"
#include "library/ITunesAutomation.h"
#include "library/LibraryDocument.h"
#include "library/PlistValues.h"
#include "results/DeletionJob.h"
#include "results/ResultsModel.h"
#include "support/QtPrinting.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTranslator>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

namespace {

// Ends in a slash because the tests append names such as "translations/sorrelby_de.qm" to it
// directly. The macro has to be a string literal, since it is joined to the slash at compile time.
const QString kProgramFolder = QStringLiteral(SORRELBY_PROGRAM_FOLDER "/");

// The German translator is installed once for the suite and not taken out again, so a test that
// runs later in the same process also sees German. Tests that need the English texts have to come
// before this suite or run without it.
class TranslationTest : public ::testing::Test {
protected:
    // The application object has to exist before the second call, which dereferences
    // QCoreApplication::instance().
    static void SetUpTestSuite() {
        EnsureApplication();
        InstallTranslations(*QCoreApplication::instance(), kProgramFolder);
    }
};

/// Every label and button the dialog shows is at least as wide as its text needs:
/// a push button its text and picture, a label or a box all it asks for.
void ExpectNothingClipped(QWidget& dialog) {
    // The dialog has to be shown and its events handled first: until then the layouts have not
    // given the widgets their final widths, and isVisible() is false for them.
    dialog.show();
    QCoreApplication::processEvents();
    for (QWidget* widget : dialog.findChildren<QWidget*>()) {
        // Widgets on a tab page that is not in front, or inside a hidden parent, count as not
        // visible and are passed over, so what is measured is the state the caller put the dialog
        // in.
        if (!widget->isVisible())
            continue;
        int needed = 0;
        QString text;
        // QPushButton derives from QAbstractButton, so it has to be tried first. In the other
        // order a push button would be held to its full size hint, which includes the style's
        // margins, although a narrower one can still show its whole text.
        if (const auto* push = qobject_cast<QPushButton*>(widget)) {
            text = push->text();
            needed = push->fontMetrics().horizontalAdvance(text) +
                     (push->icon().isNull() ? 0 : push->iconSize().width());
        } else if (const auto* button = qobject_cast<QAbstractButton*>(widget)) {
            // Check boxes and radio buttons land here; their size hint covers the indicator as
            // well as the text.
            text = button->text();
            needed = button->sizeHint().width();
        } else if (const auto* label = qobject_cast<QLabel*>(widget)) {
            // A label that wraps can take another line instead of more width, and an empty one has
            // nothing to cut off.
            if (label->wordWrap() || label->text().isEmpty())
                continue;
            text = label->text();
            needed = label->sizeHint().width();
        } else {
            continue;
        }
        // An EXPECT rather than an ASSERT, so one run lists the clipped texts of a dialog
        // together, each with the dialog's object name.
        EXPECT_GE(widget->width(), needed)
            << dialog.objectName().toStdString() << ": " << text.toStdString();
    }
    dialog.hide();
}

} // namespace

// The list is walked in the user's order and the first usable entry decides: "fr-FR" is passed
// over because no French is installed, then "de_DE" is cut down to "de". An empty result stands
// for the untranslated English texts, whether English was asked for or nothing matched.
TEST(TranslationLanguage, TakesTheFirstLanguageThatIsEnglishOrTranslated) {
    const struct {
        QStringList UiLanguages;
        QString Language;
    } cases[] = {
        {{QStringLiteral("de")}, QStringLiteral("de")},
        {{QStringLiteral("de-AT"), QStringLiteral("de")}, QStringLiteral("de")},
        {{QStringLiteral("fr-FR"), QStringLiteral("de_DE")}, QStringLiteral("de")},
        // English asked for first stays English, though German is installed.
        {{QStringLiteral("en-GB"), QStringLiteral("de")}, QString()},
        {{QStringLiteral("C")}, QString()},
        {{QStringLiteral("fr")}, QString()},
        {{}, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.UiLanguages.join(u',').toStdString());
        EXPECT_EQ(TranslationLanguage(c.UiLanguages, kProgramFolder), c.Language);
    }
    // An empty folder holds no German file, so even a plain "de" falls back to English. The slash
    // is added because path() returns none and the function is given its folder with one
    // elsewhere.
    QTemporaryDir noTranslations;
    EXPECT_EQ(TranslationLanguage({QStringLiteral("de")}, noTranslations.path() + u'/'), QString());
}

// Before the suites that install the desktop's translation for good: the English
// half needs a process with no translator, as sorrelby-scan is.
TEST(CoreTexts, SpeakGermanUnderTheGermanTranslatorAndEnglishWithout) {
    EnsureApplication();
    QTemporaryDir folder;
    const QString library = folder.filePath(QStringLiteral("Library.xml"));
    QFile file(library);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><array/></plist>\n");
    file.close();
    // Loads the document anew at each call, so the message is made under the translator installed
    // at that moment. If nothing is thrown, the empty string returned fails the comparison.
    const auto loadError = [&] {
        try {
            const TLibraryDocument document(library, 0);
        } catch (const EAutomationError& error) {
            return error.Message();
        }
        return QString();
    };
    // A relative path is refused with a reason, which gives a second text from the core to compare
    // in both languages.
    const auto refusal = [] { return TFileDeleter().Remove(QStringLiteral("Music/a.mp3")).Reason; };
    // Quoted once, before the translator is installed, and used in both expected messages: the
    // quoting of a path is the same in English and German.
    const QString shown = QuotedPath(library);

    EXPECT_EQ(loadError(),
              QStringLiteral("Cannot open the library file %1: line 2: it is not a library: its "
                             "property list holds <array>, not a <dict>. Choose an "
                             "iTunes-format library XML file, or restore this one from "
                             "a backup.")
                  .arg(shown));
    EXPECT_EQ(refusal(), QStringLiteral("its location is not an absolute path"));

    QTranslator german;
    // Without this check a missing file would show up below as a confusing comparison of English
    // with German.
    ASSERT_TRUE(german.load(kProgramFolder + QStringLiteral("translations/sorrelby_de.qm")));
    QCoreApplication::installTranslator(&german);
    EXPECT_EQ(
        loadError(),
        QStringLiteral("Die Mediathekdatei %1 kann nicht geöffnet werden: Zeile 2: sie ist keine "
                       "Mediathek: ihre Property-Liste enthält <array>, kein <dict>. Wählen "
                       "Sie eine Mediathek-XML-Datei im iTunes-Format, oder stellen Sie diese "
                       "aus einer Sicherung wieder her.")
            .arg(shown));
    EXPECT_EQ(refusal(), QStringLiteral("ihr Ort ist kein absoluter Pfad"));
    // The window still tells the refusal of a changed library by its German text.
    const QString changed = QStringLiteral("Die Mediathek wurde seit der Suche von einem anderen "
                                           "Programm geändert. Suchen Sie erneut.");
    EXPECT_EQ(QCoreApplication::translate("TDeletionJob", kLibraryChangedSinceSearch), changed);
    EXPECT_EQ(DeletionFailureText(changed), changed);
    // Puts the process back to English for the tests that follow.
    QCoreApplication::removeTranslator(&german);
}

TEST_F(TranslationTest, TheWindowAndTheDialogsSpeakGerman) {
    TFormSorrelbyMain form(kProgramFolder);
    // Looks a button up by its object name. The name has to exist in the form, since the result is
    // dereferenced unchecked.
    const auto button = [&form](const char* name) {
        return form.findChild<QAbstractButton*>(QString::fromLatin1(name))->text();
    };
    EXPECT_EQ(button("SearchBtn"), QStringLiteral("Suchen"));
    EXPECT_EQ(button("AutoMarkBtn"), QStringLiteral("Automatisch markieren"));
    EXPECT_EQ(button("DeleteBtn"), QStringLiteral("Löschen"));

    TFormCriteria criteria;
    EXPECT_EQ(criteria.windowTitle(), QStringLiteral("Suchen"));
    const auto* pages = criteria.findChild<QTabWidget*>(QStringLiteral("criteriaPages"));
    EXPECT_EQ(pages->tabText(0), QStringLiteral("Kriterien"));
    EXPECT_EQ(criteria.findChild<QCheckBox*>(QStringLiteral("IgnoreDTrackCK"))->text(),
              QStringLiteral("Titel ohne Datei auslassen"));

    // The C locale governs how values are formatted; the header text comes from the translator, so
    // it is German all the same.
    TResultsModel results(QLocale::c());
    EXPECT_EQ(results.headerData(ColArtist, Qt::Horizontal).toString(),
              QStringLiteral("Interpret"));

    TApplicationOption options;
    TformGuide guide(kProgramFolder, options, {});
    EXPECT_EQ(guide.windowTitle(), QStringLiteral("Anleitung"));
    // The page is chosen by language too: under the German translation the path leads to
    // guide.de.html, and the title read from the loaded document shows that this page was opened.
    EXPECT_EQ(GuidePagePath(kProgramFolder), kProgramFolder + QStringLiteral("help/guide.de.html"));
    EXPECT_EQ(guide.findChild<QTextBrowser*>()->documentTitle(),
              QStringLiteral("Sorrelby-Anleitung"));
}

TEST_F(TranslationTest, CountsTakeTheirPluralForms) {
    // With nothing marked the label gives the total alone, otherwise "marked von total". "Titel"
    // is the same word in singular and plural, so 1 and 7 differ in the number only.
    const struct {
        int Marked;
        int Total;
        QString Text;
    } cases[] = {
        {0, 1, QStringLiteral("1 Titel")},
        {0, 7, QStringLiteral("7 Titel")},
        {1, 2, QStringLiteral("1 von 2 markiert")},
        {5, 12, QStringLiteral("5 von 12 markiert")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InfoLabelText(c.Marked, c.Total), c.Text);

    TResultsModel results(QLocale::c());
    results.BeginUpdate();
    TNodeTagRec oneStar;
    // Ratings run to 100 in steps of 20 for a star, so 20 is one star of five.
    oneStar.Rating = 20;
    results.AddResultNode(oneStar, 1);
    results.EndUpdate();
    EXPECT_EQ(results.data(results.index(0, ColRating), Qt::AccessibleTextRole).toString(),
              QStringLiteral("1 von 5 Sternen"));
}

TEST_F(TranslationTest, GermanTextsFitTheirDialogs) {
    TFormCriteria criteria;
    ExpectNothingClipped(criteria);
    TFormAutoMark autoMark(QStringLiteral("/music/"));
    ExpectNothingClipped(autoMark);
    TFormDeleteDialog confirmation;
    // Ticked before measuring, so that the dialog is checked in the state in which files are to be
    // deleted as well.
    confirmation.findChild<QCheckBox*>(QStringLiteral("delFileCK"))->setChecked(true);
    ExpectNothingClipped(confirmation);
    TformProcessingList progress;
    ExpectNothingClipped(progress);
    // The braces matter: with round brackets this line would declare a function instead of a
    // dialog.
    TformAbout about{TWebLinks()};
    ExpectNothingClipped(about);
}

// Every text of the shipped translation is translated, plural forms included, so
// that a text added without its German shows here rather than in English on a
// German desktop.
TEST(GermanTranslationFile, IsComplete) {
    QFile file(QStringLiteral(SORRELBY_TS_FILE));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QXmlStreamReader ts(&file);
    QString source;
    int messages = 0;
    // atEnd() also turns true on malformed XML, which would end the loop early without a failure;
    // hasError() after the loop tells the two apart.
    while (!ts.atEnd()) {
        if (ts.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (ts.name() == u"source") {
            // Kept until the translation element that follows it in the same message, so that a
            // failure can name the English text.
            source = ts.readElementText();
            ++messages;
        } else if (ts.name() == u"translation") {
            const bool unfinished = ts.attributes().value(QStringLiteral("type")) == u"unfinished";
            // A plural translation keeps its forms in child elements. Without this flag
            // readElementText() would raise an error on the first of them.
            const QString text = ts.readElementText(QXmlStreamReader::IncludeChildElements);
            EXPECT_FALSE(unfinished || text.trimmed().isEmpty())
                << "untranslated: " << source.toStdString();
        }
    }
    EXPECT_FALSE(ts.hasError()) << ts.errorString().toStdString();
    // A file without a single message would otherwise pass.
    EXPECT_GT(messages, 0);
}
