#pragma once
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QRect>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <string>

#include "platform/Bytes.h"
#include "platform/Clock.h"
#include "platform/Host.h"
#include "platform/ModuleState.h"

namespace vantor::testing {

// The places of the step display in pixels, worked out by hand from the layout in twips (15 to a
// pixel): the inner frame stands at (120, 240) in the outer one, the rows at tops 360, 960, 1560 and
// 2160 inside it, the labels at left 240, the marks at left 3720 (16 by 16 pixels), the bars at left
// 2520 and 1455 wide, everything one row (255 twips) high.
struct Px {
    static constexpr int kInnerLeft = 8;
    static constexpr int kInnerTop = 16;
    static constexpr int kRowTop[4] = {16 + 24, 16 + 64, 16 + 104, 16 + 144};
    static constexpr int kLabelLeft = 8 + 16;
    static constexpr int kMarkLeft = 8 + 248;
    static constexpr int kBarLeft = 8 + 168;
    static constexpr int kBarWidth = 97;
    static constexpr int kRowHeight = 17;

    static QRect mark(int row) { return QRect(kMarkLeft, kRowTop[row], 16, 16); }
    static QRect label(int row) { return QRect(kLabelLeft, kRowTop[row], 144, kRowHeight); }
    static QRect bar(int row) { return QRect(kBarLeft, kRowTop[row], kBarWidth, kRowHeight); }
    // The part of a bar's place left of the mark column (a bar reaches under its row's mark).
    static QRect barBeforeMark(int row) { return QRect(kBarLeft, kRowTop[row], kMarkLeft - kBarLeft, kRowHeight); }
};

inline bool IsGreen(QColor c) { return c.green() > 90 && c.red() < 80 && c.blue() < 80; }
inline bool IsRed(QColor c) { return c.red() > 200 && c.green() < 90 && c.blue() < 90; }

// Pixels of r in the image for which the test holds.
inline int Count(const QImage& image, const QRect& r, const std::function<bool(QColor)>& test) {
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (test(image.pixelColor(x, y))) ++n;
    return n;
}

// The darkest grey level in r: text drawn in black reaches 0, text in grey (128) stops near it.
inline int Darkest(const QImage& image, const QRect& r) {
    int darkest = 255;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            QColor c = image.pixelColor(x, y);
            darkest = std::min(darkest, std::min({c.red(), c.green(), c.blue()}));
        }
    return darkest;
}

// Whether every pixel of r has the same colour (nothing drawn there).
inline bool Plain(const QImage& image, const QRect& r) {
    QColor first = image.pixelColor(r.topLeft());
    return Count(image, r, [&](QColor c) { return c != first; }) == 0;
}

// The widget as it is on the screen now.
inline QImage Grab(QWidget& w) { return w.grab().toImage().convertToFormat(QImage::Format_RGB32); }

// A Kestrel firmware image whose identity word (at 0xFFE) and base number (at 0xFF0) are those given;
// a file states them only when its image runs past 4 KiB.
inline Bytes KestrelImage(uint16_t id, const std::string& base = "12345") {
    Bytes image(0x1100);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 13 + 7);
    for (size_t i = 0; i < 5; ++i) image[0xFF0 + i] = static_cast<uint8_t>(base[i]);
    image[0xFFE] = static_cast<uint8_t>(id >> 8);
    image[0xFFF] = static_cast<uint8_t>(id & 0xFF);
    return image;
}

// Every widget test starts from fresh module state and the console host, and leaves them so.
class GuiTest : public ::testing::Test {
protected:
    void SetUp() override {
        module().reset();
        setHost(nullptr);
        setClock(nullptr);
    }
    void TearDown() override {
        setClock(nullptr);
        setHost(nullptr);
        module().reset();
    }
};

}  // namespace vantor::testing
