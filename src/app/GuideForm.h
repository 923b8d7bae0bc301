#pragma once

#include "app/WebLinks.h"

#include <QDialog>

class QPushButton;
class QTextBrowser;
class TApplicationOption;

/// The guide window: the user's guide, help/guide.html beside the program, above a
/// Close button. It has no close box and Esc does nothing, so Close is the way out.
class TformGuide : public QDialog {
    Q_OBJECT

public:
    /// Loads programFolder + "help/guide.html" (FormCreate); a missing page gives a
    /// page that says where it was looked for. Links to outside pages go to openUrl.
    TformGuide(const QString& programFolder, TApplicationOption& options, TOpenUrl openUrl,
               QWidget* parent = nullptr);

    /// "Close": clears the preference to show the guide, then closes with 1.
    void continueBtnClick();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QTextBrowser* WebBrowser = nullptr;
    QPushButton* continueBtn = nullptr;

    TApplicationOption& options_;
};

/// The page shown in place of a guide that is not at path.
QString GuideNotFoundPage(const QString& path);
