/*
 * Draws the list of duplicates and turns mouse and keyboard into requests. The view has its
 * delegate paint the cells; the delegate takes shade, rating and dead-track flag from the model's
 * roles and copies star pictures prepared for the screen's pixel ratio. Columns are addressed by
 * tag, so the order the user gives them does not matter to the code, and setModel restores the
 * designed order and widths. Ticks are changed in the model, while playing is left to the receiver
 * of PlayRequested.
 */
#include "app/ResultsView.h"

#include "results/ResultsModel.h"

#include <QApplication>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <algorithm>

namespace {

constexpr int kStarSize = 12;
constexpr int kStarStep = 13;
constexpr int kDeadMarkSize = 10;

/// The columns in their first display order, with their widths.
struct TColumnPlace {
    int Tag;
    int Width;
};
// ResetColumns reads this table by position up to ResultColumnCount, so a new column needs an
// entry here, with its tag listed once.
constexpr TColumnPlace kColumnPlaces[] = {
    {ColCheck, 35},      {ColName, 150},     {ColArtist, 100}, {ColAlbum, 150}, {ColTime, 40},
    {ColDateAdded, 135}, {ColRating, 80},    {ColBitrate, 60}, {ColSize, 60},   {ColPlayCount, 70},
    {ColHasArtwork, 85}, {ColLocation, 250}, {ColType, 50}};

QPixmap PictureAt(const QString& resource, int size, qreal ratio) {
    QPixmap pixmap = QIcon(resource).pixmap(QSize(size, size), ratio);
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

/// `count` stars in a row, 13 pixels apart, as one picture.
QPixmap StarRow(const QPixmap& star, int count, qreal ratio) {
    // Five stars take 65 by 12 logical pixels, which is 130 by 24 at ratio 2. No stars still give
    // a picture one pixel wide, because a painter cannot draw on a null pixmap.
    QPixmap row(QSize(std::max(1, kStarStep * count), kStarSize) * ratio);
    row.setDevicePixelRatio(ratio);
    row.fill(Qt::transparent);
    QPainter painter(&row);
    for (int i = 0; i < count; ++i)
        painter.drawPixmap(kStarStep * i, 0, star);
    return row;
}

} // namespace

TResultsDelegate::TResultsDelegate(QObject* parent) : QStyledItemDelegate(parent) {
    SetDevicePixelRatio(qApp->devicePixelRatio());
    deadTrack_ = QIcon(QStringLiteral(":/tree/dead-track.svg"));
}

void TResultsDelegate::SetDevicePixelRatio(qreal ratio) {
    // ratio_ starts at 0, so the constructor's call builds the pictures; later calls with an
    // unchanged ratio cost nothing.
    if (ratio == ratio_)
        return;
    ratio_ = ratio;
    const QPixmap star = PictureAt(QStringLiteral(":/tree/star.svg"), kStarSize, ratio);
    const QPixmap selected =
        PictureAt(QStringLiteral(":/tree/star-selected.svg"), kStarSize, ratio);
    for (int count = 0; count <= kMaxStars; ++count) {
        stars_[static_cast<std::size_t>(count)] = StarRow(star, count, ratio);
        selectedStars_[static_cast<std::size_t>(count)] = StarRow(selected, count, ratio);
    }
}

// The base class calls this when it paints a cell and when it measures one, so the shade and the
// mark set here need no painting code of their own.
void TResultsDelegate::initStyleOption(QStyleOptionViewItem* option,
                                       const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    const bool shade = index.data(GroupShadeRole).toBool();
    option->backgroundBrush = QColor(shade ? kShadeColor : kAlternateShadeColor);
    if (index.column() == ColCheck && index.data(DeadTrackRole).toBool()) {
        option->features |= QStyleOptionViewItem::HasDecoration;
        option->icon = deadTrack_;
        option->decorationSize = QSize(kDeadMarkSize, kDeadMarkSize);
    }
}

void TResultsDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    // The base paints background, text and check box first; stars and a grid line drawn before it
    // would be covered.
    QStyledItemDelegate::paint(painter, option, index);
    if (index.column() == ColRating) {
        // Whatever a row holds, one picture of at most five stars is drawn.
        const auto stars =
            static_cast<std::size_t>(RatingStarCount(index.data(RatingRole).toInt()));
        const bool selected = option.state.testFlag(QStyle::State_Selected);
        // A star 12 high in a row of 18 leaves 3 pixels above and below. The count indexes the
        // arrays unchecked, so it must stay within 0 to kMaxStars.
        painter->drawPixmap(option.rect.left() + 5, option.rect.top() + 3,
                            selected ? selectedStars_[stars] : stars_[stars]);
    }
    painter->save();
    painter->setPen(QColor(kGridLineColor));
    painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
    painter->restore();
}

QSize TResultsDelegate::sizeHint(const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    QSize hint = QStyledItemDelegate::sizeHint(option, index);
    // The height depends on the view's font alone, as setUniformRowHeights needs: a font 13 high
    // gives 18, one 17 high gives 21.
    hint.setHeight(std::max(kRowHeight, option.fontMetrics.height() + 4));
    return hint;
}

TResultsView::TResultsView(QWidget* parent)
    : QTreeView(parent), delegate_(new TResultsDelegate(this)) {
    setObjectName(QStringLiteral("VST"));
    setAccessibleName(tr("Duplicates"));
    setAccessibleDescription(tr("The duplicate songs found, group by group; Space ticks or unticks "
                                "the selected songs"));
    setItemDelegate(delegate_);
    setFrameShape(QFrame::NoFrame);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The delegate's shades are fixed light colours, so the text is made black whatever the
    // desktop's palette; the light text of a dark theme could not be read on them.
    QPalette colours = palette();
    colours.setColor(QPalette::Text, Qt::black);
    setPalette(colours);

    QHeaderView* header = this->header();
    header->setSectionsMovable(true);
    header->setSectionsClickable(false);
    header->setStretchLastSection(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setHighlightSections(false);
    connect(header, &QHeaderView::sectionMoved, this, &TResultsView::KeepCheckColumnFirst);
}

TResultsModel* TResultsView::Results() const {
    return qobject_cast<TResultsModel*>(model());
}

void TResultsView::setModel(QAbstractItemModel* model) {
    QTreeView::setModel(model);
    // The header has its sections only once the model is set, so the columns are placed after the
    // base call.
    ResetColumns();
}

void TResultsView::ResetColumns() {
    QHeaderView* header = this->header();
    if (header->count() < ResultColumnCount)
        return;
    // Places are filled from the left. Those before `visual` are already right, so a section comes
    // from further right and the move leaves them alone.
    for (int visual = 0; visual < ResultColumnCount; ++visual) {
        const TColumnPlace& place = kColumnPlaces[visual];
        const int from = header->visualIndex(place.Tag);
        if (from != visual)
            header->moveSection(from, visual);
        header->resizeSection(place.Tag, std::max(place.Width, NeededWidth(place.Tag)));
        header->setSectionResizeMode(place.Tag, place.Tag == ColCheck ? QHeaderView::Fixed
                                                                      : QHeaderView::Interactive);
    }
}

int TResultsView::NeededWidth(int tag) const {
    // The designed widths were made for a narrower font: a column is widened where
    // its header or its longest usual text would not fit in the desktop's font.
    const QFontMetrics text = fontMetrics();
    QStringList samples = {model()->headerData(tag, Qt::Horizontal).toString()};
    const QLocale locale = Results() != nullptr ? Results()->Locale() : QLocale();
    TResultNodeRec sample;
    sample.DateAdded = 47482.999988; // 30 Dec 2029 23:59:59
    switch (tag) {
    case ColTime:
        samples << QStringLiteral("10:00:00");
        break;
    case ColDateAdded:
        samples << VSTGetText(sample, ColDateAdded, locale);
        break;
    case ColBitrate:
        samples << QStringLiteral("1411 kbps");
        break;
    case ColSize:
        samples << FormatFileSize(1048575 * 999LL, locale);
        break;
    case ColPlayCount:
        samples << locale.toString(99999);
        break;
    case ColType:
        samples << QStringLiteral("FLAC");
        break;
    default:
        break;
    }
    // With a widest text of 60 pixels and a focus margin of 3 the result is 60 + 6 + 12 = 78,
    // which beats the 40 designed for ColTime.
    int widest = 0;
    for (const QString& sampleText : samples)
        widest = std::max(widest, text.horizontalAdvance(sampleText));
    // Room for the cell's margins on either side and the header's frame.
    return widest + 2 * style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 12;
}

void TResultsView::KeepCheckColumnFirst(int, int, int) {
    QHeaderView* header = this->header();
    const int visual = header->visualIndex(ColCheck);
    if (visual != 0) {
        // The move back would emit sectionMoved and enter this slot again.
        const QSignalBlocker blocker(header);
        header->moveSection(visual, 0);
    }
}

void TResultsView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space) {
        // Consumed whatever happens, so that the list's own Space never toggles the
        // focused row or scrolls.
        VSTKeyDown();
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void TResultsView::VSTKeyDown() {
    TResultsModel* results = Results();
    if (results == nullptr)
        return;
    const QModelIndexList selected = selectionModel()->selectedRows();
    if (selected.isEmpty())
        return;
    std::vector<int> rows;
    rows.reserve(static_cast<size_t>(selected.size()));
    for (const QModelIndex& index : selected)
        rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    // With three rows selected and two of them ticked this is false, so all three are to be
    // ticked; a Space that finds all three ticked asks to untick them.
    const bool allTicked =
        std::all_of(rows.begin(), rows.end(), [&](int row) { return results->IsChecked(row); });
    results->SetChecked(rows, !allTicked);
    emit TicksToggled();
}

void TResultsView::mousePressEvent(QMouseEvent* event) {
    // A right click neither selects nor focuses a row: the popup menu acts on the
    // focused row.
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    QTreeView::mousePressEvent(event);
}

void TResultsView::mouseDoubleClickEvent(QMouseEvent* event) {
    // The base handles the click first, so the focused row is settled before the receiver of
    // PlayRequested reads it.
    QTreeView::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton)
        emit PlayRequested();
}

bool TResultsView::viewportEvent(QEvent* event) {
    // The window may come up on, or move to, a screen with another pixel ratio; the pictures are
    // renewed before the event is handled further.
    if (event->type() == QEvent::ScreenChangeInternal || event->type() == QEvent::Show)
        delegate_->SetDevicePixelRatio(devicePixelRatioF());
    return QTreeView::viewportEvent(event);
}
