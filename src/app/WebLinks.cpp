/*
 * Supplies the version text and turns the configured addresses into URLs, which all go through the
 * replaceable Open function. The addresses are copied from the build's constants when the settings
 * are constructed.
 */
#include "app/WebLinks.h"

#include "app/WebSettingsBuild.h"

#include <QDesktopServices>
#include <QUrl>

QString ProgramVersionText() {
    // Every digit becomes a part of its own, so each part of the version must stay below 10: 230
    // gives "2.3.0".
    const QString digits = QString::number(ProgramVersion);
    QStringList parts;
    for (const QChar digit : digits)
        parts << QString(digit);
    return parts.join(QLatin1Char('.'));
}

TWebSettings::TWebSettings()
    : WebsiteUrl(QString::fromUtf8(kBuildWebsiteUrl)),
      UpdateInfoUrl(QString::fromUtf8(kBuildUpdateInfoUrl)),
      DownloadUrl(QString::fromUtf8(kBuildDownloadUrl)),
      HelpPageUrl(QString::fromUtf8(kBuildHelpPageUrl)),
      SupportMail(QString::fromUtf8(kBuildSupportMail)) {}

void OpenUrlOnDesktop(const QUrl& url) {
    QDesktopServices::openUrl(url);
}

void TWebLinks::OpenWebsite() const {
    Open(QUrl(Settings.WebsiteUrl));
}

void TWebLinks::OpenSupportMail(bool withSubject) const {
    QString link = QStringLiteral("mailto:") + Settings.SupportMail;
    if (withSubject)
        link += QStringLiteral("?subject=Contact");
    Open(QUrl(link));
}

void TWebLinks::ApplicationEvents1Help(int context) const {
    // Other contexts are ignored without a message.
    if (context == 1)
        Open(QUrl(Settings.HelpPageUrl));
}
