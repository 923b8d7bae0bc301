/*
 * Checks the SVG pictures in the Qt resources and an animated GIF whose path is set at build time.
 * One table of names and sizes drives both SVG tests: the first renders each picture and measures
 * how much is painted and in how many colours, the second compares the table with the list the
 * program offers. The last test steps through the animation frame by frame. All share one
 * QGuiApplication.
 */
#include "resources/Pictures.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMovie>
#include <QPainter>
#include <QSvgRenderer>

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

/// The names and sizes the program draws its pictures by.
const TPicture kExpected[] = {
    {":/toolbar/search.svg", 16, 16},   {":/toolbar/automark.svg", 16, 16},
    {":/toolbar/cancel.svg", 16, 16},   {":/toolbar/delete.svg", 16, 16},
    {":/toolbar/help.svg", 16, 16},     {":/toolbar/undo.svg", 16, 16},
    {":/tree/star.svg", 12, 12},        {":/tree/star-selected.svg", 12, 12},
    {":/tree/dead-track.svg", 10, 10},  {":/product/sorrelby.svg", 134, 140},
    {":/icons/sorrelby.svg", 256, 256},
};

class PicturesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Static, because QGuiApplication refers to argc and argv for as long as it lives.
        static int argc = 1;
        static char name[] = "PicturesTest";
        static char* argv[] = {name, nullptr};
        app_ = new QGuiApplication(argc, argv);
    }
    static void TearDownTestSuite() {
        delete app_;
        app_ = nullptr;
    }

    static QGuiApplication* app_;
};

QGuiApplication* PicturesTest::app_ = nullptr;

struct TCoverage {
    double Painted = 0; ///< share of pixels with any paint
    int Colours = 0;    ///< distinct colours, up to 16
};

// Pixels with an alpha of 0 count as unpainted, whatever their colour. The image needs at least
// one pixel, as the share is divided by its area.
TCoverage Coverage(const QImage& image) {
    TCoverage coverage;
    std::set<QRgb> colours;
    qint64 painted = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (qAlpha(pixel) == 0)
                continue;
            ++painted;
            // The set stops growing at 16, plenty for the check for 3. QRgb includes alpha, so one
            // colour at two opacities counts as two.
            if (colours.size() < 16)
                colours.insert(pixel);
        }
    coverage.Painted = static_cast<double>(painted) / (image.width() * image.height());
    coverage.Colours = static_cast<int>(colours.size());
    return coverage;
}

QImage Rendered(QSvgRenderer& renderer, int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels; without this fill, leftovers would count as paint.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // The view box is stretched over the whole rectangle, so a picture of 134 by 140 fills 268 by
    // 280 at scale 2.
    renderer.render(&painter, QRectF(0, 0, width, height));
    return image;
}

// Nothing calls Q_INIT_RESOURCE here: linking the library must be enough.
TEST_F(PicturesTest, EveryPictureRendersAtItsSizeAndAtTwice) {
    for (const TPicture& picture : kExpected) {
        SCOPED_TRACE(picture.Path);
        const QString path = QString::fromLatin1(picture.Path);
        // A failed ASSERT ends the whole test, so the pictures after this one are not checked in
        // that run.
        ASSERT_TRUE(QFile::exists(path));
        QSvgRenderer renderer(path);
        ASSERT_TRUE(renderer.isValid());
        // Drawn at its size, a picture is neither stretched nor cut.
        EXPECT_EQ(renderer.defaultSize(), QSize(picture.Width, picture.Height));
        EXPECT_EQ(renderer.viewBoxF(), QRectF(0, 0, picture.Width, picture.Height));
        for (const int scale : {1, 2}) {
            SCOPED_TRACE(scale);
            const TCoverage coverage =
                Coverage(Rendered(renderer, picture.Width * scale, picture.Height * scale));
            // For a 16 by 16 picture, with 256 pixels, the two limits allow 52 to 243 painted
            // ones.
            EXPECT_GT(coverage.Painted, 0.2);
            // Transparent around the drawing, so that it sits on any background.
            EXPECT_LT(coverage.Painted, 0.95);
            EXPECT_GE(coverage.Colours, 3); // shaded, not a flat blot
        }
    }
}

TEST_F(PicturesTest, NamedPicturesAreTheOnesInTheResource) {
    // Turns an entry into text such as ":/tree/star.svg 12x12", which a std::set can order and a
    // failure can print. A wrong size thus shows up as a different entry.
    auto text = [](const TPicture& picture) {
        return std::string(picture.Path) + " " + std::to_string(picture.Width) + "x" +
               std::to_string(picture.Height);
    };
    std::set<std::string> expected;
    for (const TPicture& picture : kExpected)
        expected.insert(text(picture));
    std::set<std::string> named;
    for (const TPicture& picture : Pictures::All())
        named.insert(text(picture));
    // Both sides must match, so a picture added to or dropped from only one of them fails. Order
    // and repeated entries make no difference in a set.
    EXPECT_EQ(named, expected);
}

TEST_F(PicturesTest, LoaderBesideTheProgramIsALoopingAnimation) {
    QMovie movie(QStringLiteral(SORRELBY_LOADER_GIF));
    ASSERT_TRUE(movie.isValid()) << SORRELBY_LOADER_GIF;
    EXPECT_EQ(movie.loopCount(), -1); // for ever
    EXPECT_GE(movie.frameCount(), 8);
    // The image and delay read below belong to the current frame, so one has to be loaded first.
    // Frame 0 is also where the loop at the end starts from.
    ASSERT_TRUE(movie.jumpToFrame(0));
    EXPECT_EQ(movie.currentImage().size(), QSize(32, 32));
    EXPECT_GT(movie.nextFrameDelay(), 0);
    EXPECT_LE(movie.nextFrameDelay(), 150);
    // Every frame differs from the first: the picture moves all the way round.
    const QImage first = movie.currentImage();
    // Starting at 1 takes one step fewer than there are frames, so the movie never wraps round to
    // frame 0, which would equal the first.
    for (int frame = 1; frame < movie.frameCount(); ++frame) {
        ASSERT_TRUE(movie.jumpToNextFrame());
        // Images of different formats compare as unequal even when they look the same; converting
        // first makes the pixels decide.
        EXPECT_NE(movie.currentImage().convertToFormat(first.format()), first) << frame;
    }
}

} // namespace
