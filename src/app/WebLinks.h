#pragma once

#include <QString>

#include <functional>

class QUrl;

/// The program's version 2.3.0 with its three digits written together; the update
/// check compares the server's version with it.
inline constexpr int ProgramVersion = 230;

/// "2.3.0": the digits of ProgramVersion separated by ".".
QString ProgramVersionText();

/// Where the Help menu points. The defaults are the build's settings; a test points
/// them at a server of its own.
struct TWebSettings {
    TWebSettings();

    QString WebsiteUrl;
    QString UpdateInfoUrl;
    QString DownloadUrl;
    QString HelpPageUrl;
    QString SupportMail;
    /// How long the update check waits for the server before giving up.
    int FetchTimeoutMs = 15000;
};

/// Hands a web address or mail link to the desktop; a failure is not reported.
using TOpenUrl = std::function<void(const QUrl&)>;

/// The desktop's browser or mail program.
void OpenUrlOnDesktop(const QUrl& url);

/// The Help menu's addresses and the one way every one of them is opened.
struct TWebLinks {
    TWebSettings Settings;
    TOpenUrl Open = OpenUrlOnDesktop;

    /// The product's web page.
    void OpenWebsite() const;
    /// A mail to support, "mailto:<SupportMail>", with the subject "Contact" when asked.
    void OpenSupportMail(bool withSubject) const;
    /// The help event: context 1 ("Can't access iTunes") opens the help page; no
    /// context ever looks for a help file.
    void ApplicationEvents1Help(int context) const;
};
