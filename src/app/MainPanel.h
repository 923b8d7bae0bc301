#pragma once

#include <QFrame>
#include <QString>

/// The large white panel in the middle of the main window: it invites the user to
/// search with its caption and reacts to a click while it is clickable.
class TMainPanel : public QFrame {
    Q_OBJECT

public:
    static constexpr QRgb kCaptionColor = qRgb(192, 192, 192);

    explicit TMainPanel(QWidget* parent = nullptr);

    void SetCaption(const QString& caption);
    const QString& Caption() const { return caption_; }
    /// Whether a click runs the click handler (the idle look) or nothing.
    void SetClickable(bool clickable);
    bool Clickable() const { return clickable_; }

signals:
    void Clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString caption_;
    bool clickable_ = false;
};

/// Places the picture in the middle of its parent; at the top-left corner when
/// the parent is smaller than the picture.
void CenterizeControl(QWidget* image);
