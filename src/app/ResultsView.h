#pragma once

#include "util/Rating.h"

#include <QPixmap>
#include <QStyledItemDelegate>
#include <QTreeView>

#include <array>

class TResultsModel;

/// Paints the rows of the results: the group's shade behind every cell, the rating
/// stars, the dead-track mark beside the check box and the vertical grid lines. The
/// pictures are made once; painting a cell only copies them.
class TResultsDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    /// Shade of the first group and of every second one after it.
    static constexpr QRgb kShadeColor = qRgb(255, 255, 255);
    /// Shade of the groups between.
    static constexpr QRgb kAlternateShadeColor = qRgb(241, 245, 250);
    static constexpr QRgb kGridLineColor = qRgb(217, 217, 217);
    static constexpr int kRowHeight = 18;
    static constexpr int kMaxStars = kMaxRating / 20;

    explicit TResultsDelegate(QObject* parent = nullptr);

    /// Recreates the pictures for a screen with this pixel ratio.
    void SetDevicePixelRatio(qreal ratio);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    /// The stars of each rating, 0 to 5, as one picture each.
    std::array<QPixmap, kMaxStars + 1> stars_;
    std::array<QPixmap, kMaxStars + 1> selectedStars_;
    QIcon deadTrack_;
    qreal ratio_ = 0.0;
};

/// The results list (`VST`): a flat list of rows with check boxes, columns identified
/// by tag that the user may resize and reorder, several rows selectable at once.
class TResultsView : public QTreeView {
    Q_OBJECT

public:
    explicit TResultsView(QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model) override;
    TResultsModel* Results() const;

    /// Widths and order of the columns as first shown.
    void ResetColumns();

signals:
    /// The Space key changed the ticks of the selected rows.
    void TicksToggled();
    /// A double-click anywhere in the list: play the focused row.
    void PlayRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    /// The Space key: ticks every selected row unless all of them are ticked already.
    void VSTKeyDown();
    /// What a column needs to show its header and usual texts unclipped.
    int NeededWidth(int tag) const;
    /// Keeps the check box column first and fixed.
    void KeepCheckColumnFirst(int logical, int oldVisual, int newVisual);

    TResultsDelegate* delegate_;
};
