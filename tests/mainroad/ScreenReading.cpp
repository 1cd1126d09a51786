#include "ScreenReading.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace mainroad {

namespace {

// A text as the default font draws it from a fractional start: ink 1, ground 0, anti-aliased edge in between.
struct Template {
    int width = 0;
    int height = 0;
    std::vector<float> ink;
    // Places of full ink and of bare ground, for a quick look before the whole comparison.
    std::vector<QPoint> solid;
    std::vector<QPoint> clear;
};

Template render(const QString& text, qreal start, int pixelSize, const QString& family)
{
    QFont font = QGuiApplication::font();
    if (!family.isEmpty()) {
        font.setFamily(family);
    }
    if (pixelSize > 0) {
        font.setPixelSize(pixelSize);
    }
    const QFontMetrics metrics(font);
    QImage glyphs(metrics.horizontalAdvance(text) + 4, metrics.height(), QImage::Format_RGB32);
    glyphs.fill(Qt::black);
    {
        QPainter painter(&glyphs);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(QPointF(1 + start, metrics.ascent()), text);
    }
    // Only the rows and columns that hold ink: the label's own margins differ from the template's.
    QRect inked;
    for (int y = 0; y < glyphs.height(); ++y) {
        for (int x = 0; x < glyphs.width(); ++x) {
            if (qGray(glyphs.pixel(x, y)) > 100) {
                inked |= QRect(x, y, 1, 1);
            }
        }
    }
    Template t{inked.width(), inked.height(), {}, {}, {}};
    for (int y = 0; y < t.height; ++y) {
        for (int x = 0; x < t.width; ++x) {
            t.ink.push_back(float(qGray(glyphs.pixel(inked.x() + x, inked.y() + y))) / 255.0f);
            if (t.ink.back() > 0.9f) {
                t.solid.push_back(QPoint(x, y));
            } else if (t.ink.back() < 0.05f) {
                t.clear.push_back(QPoint(x, y));
            }
        }
    }
    return t;
}

bool matches(const QImage& screen, int x, int y, const Template& t)
{
    // Most places fail at once: full ink and bare ground of the template have nearly one grey there.
    if (t.solid.empty() || t.clear.empty()) {
        return false;
    }
    const int step = std::max<int>(1, int(t.solid.size()) / 4);
    for (std::size_t i = 0; i < t.solid.size(); i += std::size_t(step)) {
        const QPoint ink = t.solid[i] + QPoint(x, y);
        const QPoint bare = t.clear[(i * 7) % t.clear.size()] + QPoint(x, y);
        if (std::abs(qGray(screen.pixel(ink)) - qGray(screen.pixel(bare))) < 40) {
            return false;
        }
    }
    // The ground is the most common grey of the place (letters cover less than half of their box), the ink the
    // grey farthest from it: light and dark grounds both work.
    int counts[16] = {};
    for (int ty = 0; ty < t.height; ++ty) {
        const auto* p = reinterpret_cast<const QRgb*>(screen.constScanLine(y + ty)) + x;
        for (int tx = 0; tx < t.width; ++tx) {
            ++counts[qGray(p[tx]) / 16];
        }
    }
    const int ground = int(std::max_element(std::begin(counts), std::end(counts)) - std::begin(counts)) * 16 + 8;
    int contrast = 0;
    for (int ty = 0; ty < t.height; ++ty) {
        const auto* p = reinterpret_cast<const QRgb*>(screen.constScanLine(y + ty)) + x;
        for (int tx = 0; tx < t.width; ++tx) {
            contrast = std::max(contrast, std::abs(qGray(p[tx]) - ground));
        }
    }
    if (contrast < 60) {
        return false;
    }
    // Clear ink must be ink on the screen and clear ground ground; anti-aliased edges decide nothing. One pixel
    // may differ: "8" and "9" differ by more.
    int wrong = 0;
    for (int ty = 0; ty < t.height; ++ty) {
        const auto* p = reinterpret_cast<const QRgb*>(screen.constScanLine(y + ty)) + x;
        for (int tx = 0; tx < t.width; ++tx) {
            const float want = t.ink[std::size_t(ty) * t.width + tx];
            const float seen = float(std::abs(qGray(p[tx]) - ground)) / float(contrast);
            if (((want > 0.7f && seen < 0.45f) || (want < 0.15f && seen > 0.45f)) && ++wrong > 1) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

std::optional<QPoint> findText(const QImage& picture, const QString& text, int pixelSize, const QString& family)
{
    // Labels place their text at fractional positions: the glyphs are compared at four starts within a pixel.
    std::vector<Template> templates;
    for (const qreal start : {0.0, 0.25, 0.5, 0.75}) {
        templates.push_back(render(text, start, pixelSize, family));
        if (templates.back().ink.empty()) {
            return std::nullopt;
        }
    }
    const QImage screen = picture.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y + templates[0].height <= screen.height(); ++y) {
        for (int x = 0; x + templates[0].width + 1 <= screen.width(); ++x) {
            for (const Template& t : templates) {
                if (y + t.height <= screen.height() && x + t.width <= screen.width() && matches(screen, x, y, t)) {
                    return QPoint(x + t.width / 2, y + t.height / 2);
                }
            }
        }
    }
    return std::nullopt;
}

QRect imageArea(const QImage& view)
{
    if (view.width() < 8 || view.height() < 8) {
        return {};
    }
    // Inside the one-pixel frame of the view.
    const QRgb ground = view.pixel(2, 2);
    QRect area;
    for (int y = 2; y < view.height() - 2; ++y) {
        const auto* p = reinterpret_cast<const QRgb*>(view.constScanLine(y));
        int first = -1;
        int last = -1;
        for (int x = 2; x < view.width() - 2; ++x) {
            const int d = std::abs(qRed(p[x]) - qRed(ground)) + std::abs(qGreen(p[x]) - qGreen(ground)) +
                          std::abs(qBlue(p[x]) - qBlue(ground));
            if (d > 24) {
                first = first < 0 ? x : first;
                last = x;
            }
        }
        if (first >= 0) {
            area |= QRect(first, y, last - first + 1, 1);
        }
    }
    return area;
}

Orientation orientationOf(const QImage& image, const QRect& area)
{
    // Mean red and green of the four bands along the edges, a fifth of the area deep.
    const int bx = std::max(1, area.width() / 5);
    const int by = std::max(1, area.height() / 5);
    auto mean = [&](const QRect& band) {
        double r = 0;
        double g = 0;
        long n = 0;
        for (int y = band.top(); y <= band.bottom(); y += 2) {
            for (int x = band.left(); x <= band.right(); x += 2) {
                const QRgb p = image.pixel(x, y);
                r += qRed(p);
                g += qGreen(p);
                ++n;
            }
        }
        return std::pair{r / double(std::max(1L, n)), g / double(std::max(1L, n))};
    };
    const auto left = mean(QRect(area.left(), area.top(), bx, area.height()));
    const auto right = mean(QRect(area.right() - bx + 1, area.top(), bx, area.height()));
    const auto top = mean(QRect(area.left(), area.top(), area.width(), by));
    const auto bottom = mean(QRect(area.left(), area.bottom() - by + 1, area.width(), by));
    auto direction = [&](double horizontal, double vertical) {
        if (std::abs(horizontal) >= std::abs(vertical)) {
            return QPoint(horizontal > 0 ? 1 : -1, 0);
        }
        return QPoint(0, vertical > 0 ? 1 : -1);
    };
    return {direction(right.first - left.first, bottom.first - top.first),
            direction(right.second - left.second, bottom.second - top.second)};
}

std::optional<QPoint> whiteSquareCentre(const QImage& image, const QRect& area)
{
    // Rows and columns that cross the square hold many white pixels; the pattern's bright corner holds a few.
    std::vector<int> rows(std::size_t(area.height()));
    std::vector<int> columns(std::size_t(area.width()));
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qRed(p) > 245 && qGreen(p) > 245 && qBlue(p) > 245) {
                ++rows[std::size_t(y - area.top())];
                ++columns[std::size_t(x - area.left())];
            }
        }
    }
    auto centre = [](const std::vector<int>& counts) -> std::optional<double> {
        const int most = counts.empty() ? 0 : *std::max_element(counts.begin(), counts.end());
        if (most < 4) {
            return std::nullopt;
        }
        double sum = 0;
        int n = 0;
        for (std::size_t i = 0; i < counts.size(); ++i) {
            if (counts[i] * 2 >= most) {
                sum += double(i);
                ++n;
            }
        }
        return sum / n;
    };
    const auto cx = centre(columns);
    const auto cy = centre(rows);
    if (!cx || !cy) {
        return std::nullopt;
    }
    return QPoint(area.left() + int(std::lround(*cx)), area.top() + int(std::lround(*cy)));
}

} // namespace mainroad
