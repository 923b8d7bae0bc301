#pragma once

#include "app/WebLinks.h"

#include <QDialog>

class QLabel;

/// The about box: the product picture, the program's version in the caption, the
/// web page and the support address as links, and the maker's notice. A click on
/// the box itself closes it.
class TformAbout : public QDialog {
    Q_OBJECT

public:
    explicit TformAbout(TWebLinks links, QWidget* parent = nullptr);

    /// Click on lblWebInfo: opens the address it shows.
    void titleLblClick();
    /// Click on lblMailInfo: a mail to support.
    void Label2Click();
    /// Click on the box itself: closes it.
    void FormClick();

protected:
    void showEvent(QShowEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* productImage = nullptr;
    QLabel* lblWebsite = nullptr;
    QLabel* lblMail = nullptr;
    QLabel* lblWebInfo = nullptr;
    QLabel* lblMailInfo = nullptr;
    QLabel* lblCopyright = nullptr;

    /// Caption and link texts, set each time the box is shown (FormShow).
    void FormShow();

    TWebLinks links_;
};
