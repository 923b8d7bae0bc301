#pragma once

#include "util/WorkWhilePumping.h"

#include <QColor>
#include <QCoreApplication>
#include <QSize>
#include <QString>

#include <utility>
#include <vector>

class QDialog;
class QWidget;

/// A control named as its member is, so that tests find it by that name.
template <typename TWidget, typename... TArgs>
TWidget* NamedWidget(const char* name, TArgs&&... args) {
    auto* widget = new TWidget(std::forward<TArgs>(args)...);
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

/// Tab goes through the controls in this order.
void SetTabChain(const std::vector<QWidget*>& controls);

/// The desktop's colour for hot items and links, as the windows' captions use it.
inline constexpr QRgb kHotLightColor = qRgb(0, 102, 204);
/// The blue of counters and links in the small windows.
inline constexpr QRgb kLinkColor = qRgb(92, 131, 208);

/// A style sheet that sets the text colour.
QString ColourStyle(QRgb colour);

/// Paints the widget's background white.
void SetWhiteBackground(QWidget* widget);

/// A dialog with a title and a close box only, that cannot be resized: as large as
/// its controls need in the desktop's font, and never smaller than designed.
void MakeFixedDialog(QDialog* dialog, const QString& title, QSize designed);

/// The window disabled, under the busy cursor, while it lasts.
class TBusyWindow {
public:
    explicit TBusyWindow(QWidget& window);
    ~TBusyWindow();
    TBusyWindow(const TBusyWindow&) = delete;
    TBusyWindow& operator=(const TBusyWindow&) = delete;

private:
    QWidget& window_;
};

/// Runs `work` (loading a library, reading a journal: seconds on a large library) on
/// a second thread while the window keeps painting, disabled under the busy cursor,
/// so that it takes no input until the work is done. Returns what the work returns.
template <class TWork> auto WhileWindowBusy(QWidget& window, TWork work) {
    constexpr int kBusyPumpMs = 10;
    const TBusyWindow busy(window);
    return WorkWhilePumping(
        work, [] { QCoreApplication::processEvents(); }, kBusyPumpMs);
}
