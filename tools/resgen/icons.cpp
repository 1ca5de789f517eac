// The icons: the high-voltage lamp (lit and unlit) and the window icon.  Each
// picture is a stack of flat or shaded layers evaluated at 8 × 8 samples per
// pixel; averaging the samples gives smooth edges and the alpha channel.
#include <algorithm>
#include <cmath>
#include <functional>

#include "tools/resgen/artwork.h"
#include "tools/resgen/shapes.h"

namespace resgen {
namespace {

struct Rgb {
    double r, g, b;  // 0..255
};

Rgb Mix(Rgb a, Rgb b, double t) {
    t = std::clamp(t, 0.0, 1.0);
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Three-stop gradient: a at 0, b at `middle`, c at 1.
Rgb Gradient(Rgb a, Rgb b, Rgb c, double middle, double t) {
    t = std::clamp(t, 0.0, 1.0);
    return t < middle ? Mix(a, b, t / middle) : Mix(b, c, (t - middle) / (1 - middle));
}

// One sample's colour, premultiplied by its alpha.
struct Sample {
    double r = 0, g = 0, b = 0, a = 0;

    void Paint(Rgb c, double alpha = 1) {
        r = c.r * alpha + r * (1 - alpha);
        g = c.g * alpha + g * (1 - alpha);
        b = c.b * alpha + b * (1 - alpha);
        a = alpha + a * (1 - alpha);
    }
};

std::uint8_t ToByte(double v) { return std::uint8_t(std::lround(std::clamp(v, 0.0, 255.0))); }

// Renders `scene` (which paints one sample at a point given in pixels).
BgraImage Render(int size, const std::function<void(Point, Sample&)>& scene) {
    constexpr int kSamples = 8;
    BgraImage image;
    image.width = image.height = size;
    image.pixels.assign(std::size_t(size) * std::size_t(size) * 4, 0);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            Sample sum;
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    Sample s;
                    scene({x + (sx + 0.5) / kSamples, y + (sy + 0.5) / kSamples}, s);
                    sum.r += s.r;
                    sum.g += s.g;
                    sum.b += s.b;
                    sum.a += s.a;
                }
            }
            const double n = kSamples * kSamples;
            const double alpha = sum.a / n;
            std::uint8_t* out = &image.pixels[(std::size_t(y) * std::size_t(size) + std::size_t(x)) * 4];
            const std::uint8_t a = ToByte(alpha * 255);
            if (a == 0) continue;  // fully transparent: black, as the mask expects
            out[0] = ToByte(sum.b / sum.a);  // straight colour: undo the premultiplication
            out[1] = ToByte(sum.g / sum.a);
            out[2] = ToByte(sum.r / sum.a);
            out[3] = a;
        }
    }
    return image;
}

double Distance(Point a, Point b) { return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y)); }

// Smooth curve through `points` (Catmull-Rom), as a list of short segments.
std::vector<Point> SmoothCurve(const std::vector<Point>& points, int steps) {
    std::vector<Point> curve;
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        const Point p0 = points[i == 0 ? 0 : i - 1], p1 = points[i], p2 = points[i + 1];
        const Point p3 = points[std::min(i + 2, points.size() - 1)];
        for (int s = 0; s < steps; ++s) {
            const double t = double(s) / steps, t2 = t * t, t3 = t2 * t;
            const auto blend = [&](double a, double b, double c, double d) {
                return 0.5 * (2 * b + (-a + c) * t + (2 * a - 5 * b + 4 * c - d) * t2 + (-a + 3 * b - 3 * c + d) * t3);
            };
            curve.push_back({blend(p0.x, p1.x, p2.x, p3.x), blend(p0.y, p1.y, p2.y, p3.y)});
        }
    }
    curve.push_back(points.back());
    return curve;
}

bool NearPolyline(const std::vector<Point>& line, Point p, double radius) {
    for (std::size_t i = 0; i + 1 < line.size(); ++i)
        if (Capsule{line[i], line[i + 1], radius}.Contains(p)) return true;
    return false;
}

}  // namespace

BgraImage Lamp(bool lit) {
    const Point centre{16, 16};
    const Point light{13, 12.5};  // the lens is lit from the upper left
    return Render(32, [&](Point p, Sample& s) {
        const double d = Distance(p, centre);
        if (d > 15.3) return;
        if (d > 14.5) {
            s.Paint({18, 30, 90});  // outer edge of the rim
            return;
        }
        if (d > 11.6) {
            s.Paint(Mix({115, 155, 255}, {25, 55, 170}, (p.y - 1) / 30));  // blue rim, lighter at the top
            if (d < 12.3) s.Paint({15, 25, 70}, 0.7);  // shadow where the lens sits in the rim
            return;
        }
        const double t = Distance(p, light) / 14;
        if (lit)
            s.Paint(Gradient({255, 160, 140}, {235, 30, 20}, {125, 0, 0}, 0.4, t));
        else
            s.Paint(Gradient({235, 235, 235}, {165, 165, 165}, {80, 80, 80}, 0.4, t));
        // Soft glint on the glass.
        const double gx = (p.x - 12.5) / 4.2, gy = (p.y - 10.5) / 2.8;
        const double q = gx * gx + gy * gy;
        if (q < 1) s.Paint({255, 255, 255}, (lit ? 0.6 : 0.5) * (1 - q));
    });
}

BgraImage DisplayScreen(int size) {
    const double n = size;
    const auto at = [n](double u, double v) { return Point{u * n, v * n}; };
    const RoundedRect bezel{0.03 * n, 0.06 * n, 0.97 * n, 0.76 * n, 0.09 * n};
    const RoundedRect bezelInner{bezel.left + 1, bezel.top + 1, bezel.right - 1, bezel.bottom - 1, bezel.radius - 1};
    const RoundedRect screen{0.11 * n, 0.14 * n, 0.89 * n, 0.68 * n, 0.035 * n};
    const Polygon neck{at(0.43, 0.76), at(0.57, 0.76), at(0.61, 0.87), at(0.39, 0.87)};
    const RoundedRect base{0.22 * n, 0.86 * n, 0.78 * n, 0.95 * n, 0.035 * n};

    // A damped oscillation, as a scope shows a test pulse.
    std::vector<Point> controls;
    for (auto [u, v] : std::initializer_list<std::pair<double, double>>{
             {0.13, 0.45}, {0.20, 0.44}, {0.26, 0.21}, {0.33, 0.61}, {0.40, 0.28}, {0.47, 0.53},
             {0.54, 0.36}, {0.61, 0.46}, {0.68, 0.40}, {0.75, 0.43}, {0.87, 0.42}})
        controls.push_back(at(u, v));
    const std::vector<Point> trace = SmoothCurve(controls, 12);
    const double traceRadius = size >= 64 ? 1.5 : 1.0;
    const double glowRadius = size >= 64 ? 3.2 : 2.0;

    return Render(size, [&](Point p, Sample& s) {
        if (neck.Contains(p)) s.Paint(Mix({105, 112, 124}, {70, 76, 86}, (p.y / n - 0.76) / 0.11));
        if (base.Contains(p)) s.Paint(Mix({95, 102, 114}, {50, 55, 64}, (p.y / n - 0.86) / 0.09));
        if (bezel.Contains(p)) {
            s.Paint(bezelInner.Contains(p) ? Mix({125, 133, 145}, {62, 68, 78}, (p.y / n - 0.06) / 0.7)
                                           : Rgb{32, 35, 41});
        }
        if (!screen.Contains(p)) return;
        s.Paint(Mix({8, 32, 18}, {3, 16, 9}, (p.y / n - 0.14) / 0.54));
        const double gridHalf = 0.5;
        for (int k = 1; k <= 3; ++k)
            if (std::abs(p.x - (0.11 + k * 0.78 / 4) * n) <= gridHalf) s.Paint({30, 95, 55}, 0.7);
        for (int k = 1; k <= 2; ++k)
            if (std::abs(p.y - (0.14 + k * 0.54 / 3) * n) <= gridHalf) s.Paint({30, 95, 55}, 0.7);
        if (NearPolyline(trace, p, glowRadius)) s.Paint({60, 255, 120}, 0.3);
        if (NearPolyline(trace, p, traceRadius)) s.Paint({140, 255, 165});
    });
}

}  // namespace resgen
