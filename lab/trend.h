// Where the points of an object's trend chart go: the mean breakdown voltage
// of each of its tests over time, on a vertical scale of whole steps that
// holds every mean and the norm, with the norm as a line.  Pixels only; the
// drawing is the window's (or the protocol's) own.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "lab/lab_rules.h"

namespace lab {

struct TrendPoint {
    std::int64_t time = 0;  // Unix time of the test
    std::int32_t meanHundredths = 0;
    Conformity verdict = Conformity::NotJudged;
};

// The chart's inner area in pixels; right and bottom lie just outside it.
struct PlotArea {
    int left = 0, top = 0, right = 0, bottom = 0;
};

// The vertical scale: from `low` to `high` hundredths of a kilovolt, with a
// grid line every `step`.
struct TrendScale {
    std::int32_t low = 0, high = 0, step = 0;
    friend constexpr bool operator==(const TrendScale&, const TrendScale&) = default;
};

struct PlottedPoint {
    int x = 0, y = 0;
    Conformity verdict = Conformity::NotJudged;
    friend constexpr bool operator==(const PlottedPoint&, const PlottedPoint&) = default;
};

struct TrendLayout {
    TrendScale scale;
    std::vector<PlottedPoint> points;  // in time order (equal times as given)
    std::optional<int> normY;          // the norm's line
    std::int64_t firstTime = 0, lastTime = 0;
};

// The scale that holds every value from `low` to `high` (hundredths of a
// kilovolt) in at most six steps of 0.5, 1, 2, 5, 10, 20 or 50 kV, each end
// on a whole step; a single value gets one step above it.
TrendScale ScaleFor(std::int32_t low, std::int32_t high);

// The pixel row of `hundredths` on `scale` in `area` (top row for `high`,
// bottom row for `low`).
int RowOf(std::int32_t hundredths, const TrendScale& scale, const PlotArea& area);

// Lays out `points` (any order) and the norm in `area`.  Time runs left to
// right from the first test to the last; a single moment is drawn in the
// middle.  No points: an empty layout with the norm's scale, if any.
TrendLayout LayOutTrend(std::span<const TrendPoint> points,
                        std::optional<std::int32_t> normHundredths, const PlotArea& area);

}  // namespace lab
