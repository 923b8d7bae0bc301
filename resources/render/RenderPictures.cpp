// Renders the program's pictures to PNG files: the application icon at the sizes a
// desktop asks for, and a sheet that shows every picture on the backgrounds it
// meets in the program, for looking at them.
#include "resources/Pictures.h"

#include <QColor>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QMovie>
#include <QPainter>
#include <QRectF>
#include <QSvgRenderer>
#include <QTextStream>

#include <vector>

namespace {

// Edge lengths in pixels. Each size is rendered afresh from the SVG instead of being scaled from a
// larger bitmap, so small icons stay sharp.
constexpr int kIconSizes[] = {16, 24, 32, 48, 64, 128, 256};

const char kUsage[] = "Usage: sorrelby-render-pictures icons DIR\n"
                      "       sorrelby-render-pictures sheet FILE.png [SCALE] [LOADER.gif]\n";

// Paired by index with kToolbarCaptions: a picture added or moved here needs the same change
// there, since DrawToolbarRow walks both with one counter.
const TPicture kToolbar[] = {Pictures::Search, Pictures::AutoMark, Pictures::Cancel,
                             Pictures::Delete, Pictures::Help};
const char* const kToolbarCaptions[] = {"Search", "Auto Mark", "Cancel", "Delete", "Help"};

// Stretches the picture to fill the rectangle and ignores its Width and Height, so the caller must
// pass a rectangle of the right proportions. The SVG is loaded again on each call.
void Render(QPainter& painter, const TPicture& picture, const QRectF& where) {
    QSvgRenderer renderer(QString::fromLatin1(picture.Path));
    renderer.render(&painter, where);
}

// Returns the process's exit code. The first failure ends the run with 1, and the sizes written
// before it stay on disk.
int WriteIcons(const QString& folder) {
    QTextStream err(stderr);
    for (const int size : kIconSizes) {
        // The size fills both "%2" places: folder "out" and size 16 give "out/16x16/apps".
        const QString dir = QStringLiteral("%1/%2x%2/apps").arg(folder).arg(size);
        if (!QDir().mkpath(dir)) {
            err << "cannot create " << dir << "\n";
            return 1;
        }
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels, so it must be cleared before the icon is drawn over
        // it.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        Render(painter, Pictures::AppIcon, QRectF(0, 0, size, size));
        painter.end();
        const QString file = dir + QStringLiteral("/sorrelby.png");
        if (!image.save(file)) {
            err << "cannot write " << file << "\n";
            return 1;
        }
    }
    return 0;
}

/// The toolbar's gradient, as the main window paints it.
QLinearGradient ToolbarGradient(const QRectF& band) {
    // Runs straight down the left edge, so the colour changes only with height. The points are
    // absolute, which is why the band must be the rectangle that gets filled.
    QLinearGradient gradient(band.topLeft(), band.bottomLeft());
    gradient.setColorAt(0.0, QColor(245, 250, 255));
    gradient.setColorAt(0.33, QColor(236, 244, 252));
    gradient.setColorAt(0.66, QColor(220, 230, 245));
    gradient.setColorAt(1.0, QColor(220, 231, 245));
    return gradient;
}

void DrawToolbarRow(QPainter& painter, int top, bool gradient) {
    const QRectF band(0, top, 560, 32);
    if (gradient) {
        painter.fillRect(band, ToolbarGradient(band));
        // A one-pixel border on the band's last row, painted after the gradient so that it stays
        // on top.
        painter.fillRect(QRectF(0, top + 31, 560, 1), QColor(160, 175, 195));
    } else {
        painter.fillRect(band, Qt::white);
    }
    int left = 3;
    for (std::size_t i = 0; i < std::size(kToolbar); ++i) {
        const QRectF button(left, top + 3, 80, 26);
        painter.setPen(QColor(170, 180, 195));
        // An alpha of 150 lets the gradient shine through the button; on the white band the fill
        // is fully transparent and just the outline shows.
        painter.setBrush(gradient ? QColor(255, 255, 255, 150) : QColor(0, 0, 0, 0));
        // The half-pixel inset puts the one-pixel outline on pixel centres, so antialiasing does
        // not smear it over two rows or columns.
        painter.drawRoundedRect(button.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
        Render(painter, kToolbar[i], QRectF(left + 5, top + 8, 16, 16));
        painter.setPen(Qt::black);
        painter.drawText(QRectF(left + 25, top + 3, 55, 26), Qt::AlignVCenter,
                         QString::fromLatin1(kToolbarCaptions[i]));
        // A button is 80 wide with a gap of 6, so the five start at 3, 89, 175, 261 and 347.
        left += 86;
    }
}

void DrawTreeRow(QPainter& painter, int top, const QColor& background, bool selected) {
    painter.fillRect(QRectF(0, top, 560, 22), background);
    Render(painter, Pictures::DeadTrack, QRectF(8, top + 6, 10, 10));
    const TPicture& star = selected ? Pictures::StarSelected : Pictures::Star;
    // Five stars, 13 apart, start at 40 and end at 104, clear of the text at 120.
    for (int i = 0; i < 5; ++i)
        Render(painter, star, QRectF(40 + 13 * i, top + 5, 12, 12));
    painter.setPen(selected ? Qt::white : Qt::black);
    painter.drawText(QRectF(120, top, 400, 22), Qt::AlignVCenter,
                     QStringLiteral("Some Song  -  Some Artist  -  4:05  -  320 kbps"));
}

int WriteSheet(const QString& file, int scale, const QString& loader) {
    const QSize logical(560, 640);
    QImage image(logical * scale, QImage::Format_ARGB32_Premultiplied);
    // From here the painter works in logical units: scale 2 gives 1120 by 1280 pixels while the
    // coordinates below stay the same. It must be set before the painter is opened.
    image.setDevicePixelRatio(scale);
    image.fill(QColor(240, 240, 240));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 8));

    DrawToolbarRow(painter, 0, true);
    DrawToolbarRow(painter, 40, false);
    const QColor rows[] = {Qt::white,           QColor(241, 245, 250), QColor(48, 140, 198),
                           QColor(0, 120, 215), QColor(53, 132, 228),  QColor(38, 79, 120)};
    int top = 80;
    // The first two backgrounds are light and stand for normal rows; from index 2 on they are
    // selection colours and take the selected star and white text.
    for (std::size_t i = 0; i < std::size(rows); ++i, top += 22)
        DrawTreeRow(painter, top, rows[i], i >= 2);

    top += 10;
    painter.fillRect(QRectF(0, top, 560, 160), Qt::white);
    Render(painter, Pictures::Product, QRectF(10, top + 10, 134, 140));
    // The width follows from the height by the picture's own 134:140 ratio, about 115 for 120,
    // because Render would otherwise distort it.
    Render(painter, Pictures::Product, QRectF(160, top + 20, 120 * 134.0 / 140.0, 120));
    int left = 300;
    for (const int size : {16, 24, 32, 48, 64}) {
        Render(painter, Pictures::AppIcon, QRectF(left, top + 10, size, size));
        left += size + 8;
    }
    Render(painter, Pictures::AppIcon, QRectF(300, top + 80, 64, 64));
    painter.fillRect(QRectF(380, top + 80, 170, 70), QColor(45, 45, 50));
    left = 390;
    for (const int size : {16, 24, 32, 48}) {
        Render(painter, Pictures::AppIcon, QRectF(left, top + 90, size, size));
        left += size + 6;
    }

    top += 170;
    painter.fillRect(QRectF(0, top, 560, 140), Qt::white);
    Render(painter, Pictures::AppIcon, QRectF(10, top + 4, 128, 128));
    if (!loader.isEmpty()) {
        QMovie movie(loader);
        // The count bounds the loop below, because a looping animation could otherwise start over
        // after its last frame. A count of 0 draws no frames.
        const int frames = movie.frameCount();
        // Every frame as shown, then the first six at twice the size.
        for (int i = 0; i < frames && movie.jumpToNextFrame(); ++i) {
            const QImage frame = movie.currentImage();
            painter.drawImage(QRectF(150 + 34 * (i % 12), top + 10, 32, 32), frame);
            if (i < 6)
                painter.drawImage(QRectF(150 + 68 * i, top + 50, 64, 64), frame);
        }
        painter.setPen(Qt::black);
        painter.drawText(
            QRectF(150, top + 120, 400, 16), Qt::AlignLeft,
            QStringLiteral("%1 frames, %2 ms each").arg(frames).arg(movie.nextFrameDelay()));
    }
    painter.end();
    if (!image.save(file)) {
        QTextStream(stderr) << "cannot write " << file << "\n";
        return 1;
    }
    return 0;
}

} // namespace

// Exits with 0 on success, 1 when a folder or file cannot be written and 2 after printing the
// usage text. A scale that is no number reads as 0 and is raised to 1.
int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    const QStringList args = QGuiApplication::arguments();
    if (args.size() >= 3 && args[1] == QLatin1String("icons"))
        return WriteIcons(args[2]);
    if (args.size() >= 3 && args[1] == QLatin1String("sheet"))
        return WriteSheet(args[2], args.size() >= 4 ? std::max(1, args[3].toInt()) : 1,
                          args.size() >= 5 ? args[4] : QString());
    QTextStream(stderr) << kUsage;
    return 2;
}
