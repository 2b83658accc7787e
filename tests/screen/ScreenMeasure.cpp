/*
 * Measures colours for the screen tests: the relative luminance of a colour, the contrast ratio
 * between two colours, the ground and most-contrasting colour of a grabbed picture, and a contrast
 * taken from the strokes of small text. measure and strokeContrast both rank pixels through
 * contrast, which rests on luminance.
 */
#include "ScreenMeasure.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

namespace nudgerly::test {

double luminance(QRgb rgb) {
    const auto channel = [](int value) {
        const double c = value / 255.0;
        // Each channel is linearised: at or below 0.04045 it is scaled by 1/12.92, above it
        // follows the 2.4 power; 255 gives 1.0.
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) + 0.0722 * channel(qBlue(rgb));
}

double contrast(QRgb a, QRgb b) {
    const double first = luminance(a);
    const double second = luminance(b);
    // Lighter over darker, so the ratio is never below 1: white on black gives (1 + 0.05) / (0 +
    // 0.05) = 21.
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

Measured measure(const QImage& picture, int inset) {
    std::unordered_map<QRgb, int> counts;
    const QRect inside = picture.rect().adjusted(inset, inset, -inset, -inset);
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            // Alpha is forced opaque, so pixels of one colour count together whatever alpha they
            // hold.
            ++counts[picture.pixel(x, y) | 0xFF000000u];
        }
    }
    Measured measured;
    measured.fill = std::ranges::max_element(counts, {}, [](const auto& entry) { return entry.second; })->first;
    for (const auto& [rgb, count] : counts) {
        // The fill against itself gives 1, never above the starting ratio, so a picture of one
        // colour keeps text 0 and ratio 1.
        if (const double ratio = contrast(measured.fill, rgb); ratio > measured.ratio) {
            measured = {measured.fill, rgb, ratio};
        }
    }
    return measured;
}

double strokeContrast(const QImage& picture, QRgb ground) {
    std::vector<double> ink;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            if (const double ratio = contrast(ground, picture.pixel(x, y)); ratio >= 1.5) {
                ink.push_back(ratio);
            }
        }
    }
    if (ink.empty()) {
        // With no ink pixels, the picture has no text, and the ratio of equal colours is returned.
        return 1;
    }
    // The three-quarter mark in ascending order: with 8 ink pixels, nth_element puts index 6 in
    // place, and indices 6 and 7, a quarter, reach at least its value.
    const auto at = ink.begin() + static_cast<std::ptrdiff_t>(ink.size() * 3 / 4);
    std::ranges::nth_element(ink, at);
    return *at;
}

}  // namespace nudgerly::test
