// Plane shapes for drawing the program's artwork: each answers whether a
// point lies inside it.  Coordinates are in pixels, y grows downwards.  Only
// arithmetic and square roots are used, so the artwork comes out bit for bit
// the same on every run and every machine.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <vector>

namespace resgen {

struct Point {
    double x = 0, y = 0;
};

// A straight stroke with round ends: all points within `radius` of the
// segment a-b.
struct Capsule {
    Point a, b;
    double radius = 1;

    bool Contains(Point p) const {
        const double dx = b.x - a.x, dy = b.y - a.y;
        const double length2 = dx * dx + dy * dy;
        double t = length2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / length2 : 0;
        t = std::clamp(t, 0.0, 1.0);
        const double ex = p.x - (a.x + t * dx), ey = p.y - (a.y + t * dy);
        return ex * ex + ey * ey <= radius * radius;
    }
};

// A closed polygon, filled by the even-odd rule.
struct Polygon {
    std::vector<Point> points;

    Polygon() = default;
    Polygon(std::initializer_list<Point> list) : points(list) {}

    bool Contains(Point p) const {
        bool inside = false;
        const std::size_t n = points.size();
        for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
            const Point& a = points[i];
            const Point& b = points[j];
            if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x)
                inside = !inside;
        }
        return inside;
    }
};

// The band between two concentric ellipses (centre-line radii rx, ry, half
// width `halfWidth`), cut to the box [left, right] × [top, bottom].
struct EllipseBand {
    Point centre;
    double rx = 1, ry = 1, halfWidth = 1;
    double left = -1e9, right = 1e9, top = -1e9, bottom = 1e9;

    bool Contains(Point p) const {
        if (p.x < left || p.x > right || p.y < top || p.y > bottom) return false;
        const double dx = p.x - centre.x, dy = p.y - centre.y;
        const auto inEllipse = [&](double ax, double ay) {
            if (ax <= 0 || ay <= 0) return false;
            return (dx * dx) / (ax * ax) + (dy * dy) / (ay * ay) <= 1.0;
        };
        return inEllipse(rx + halfWidth, ry + halfWidth) && !inEllipse(rx - halfWidth, ry - halfWidth);
    }
};

// A filled rectangle with rounded corners.
struct RoundedRect {
    double left = 0, top = 0, right = 0, bottom = 0, radius = 0;

    bool Contains(Point p) const {
        if (p.x < left || p.x > right || p.y < top || p.y > bottom) return false;
        const double cx = std::clamp(p.x, left + radius, right - radius);
        const double cy = std::clamp(p.y, top + radius, bottom - radius);
        const double dx = p.x - cx, dy = p.y - cy;
        return dx * dx + dy * dy <= radius * radius;
    }
};

// A union of shapes of the kinds above.
class Figure {
public:
    Figure& Add(const Capsule& c) { capsules_.push_back(c); return *this; }
    Figure& Add(const Polygon& p) { polygons_.push_back(p); return *this; }
    Figure& Add(const EllipseBand& e) { bands_.push_back(e); return *this; }
    Figure& Add(const RoundedRect& r) { rects_.push_back(r); return *this; }
    Figure& Add(const Figure& other) {
        capsules_.insert(capsules_.end(), other.capsules_.begin(), other.capsules_.end());
        polygons_.insert(polygons_.end(), other.polygons_.begin(), other.polygons_.end());
        bands_.insert(bands_.end(), other.bands_.begin(), other.bands_.end());
        rects_.insert(rects_.end(), other.rects_.begin(), other.rects_.end());
        return *this;
    }

    bool Contains(Point p) const {
        for (const auto& c : capsules_) if (c.Contains(p)) return true;
        for (const auto& q : polygons_) if (q.Contains(p)) return true;
        for (const auto& e : bands_) if (e.Contains(p)) return true;
        for (const auto& r : rects_) if (r.Contains(p)) return true;
        return false;
    }

private:
    std::vector<Capsule> capsules_;
    std::vector<Polygon> polygons_;
    std::vector<EllipseBand> bands_;
    std::vector<RoundedRect> rects_;
};

}  // namespace resgen
