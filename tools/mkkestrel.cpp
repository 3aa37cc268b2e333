// Draws the viewer's default image: a kestrel hovering over hills in an
// evening sky, with a grey ramp from 0 to 255 along the bottom edge (dark on
// the left) so that orientation and the full range of levels can be checked
// at a glance.
//
// Usage: mkkestrel OUT.pgm [WIDTH HEIGHT]

#include "Pgm.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

float clamp01(float v) { return std::min(1.0f, std::max(0.0f, v)); }
float smoothstep(float a, float b, float v)
{
    const float t = clamp01((v - a) / (b - a));
    return t * t * (3 - 2 * t);
}

// Value noise on an integer lattice, smoothly interpolated.
float lattice(int x, int y)
{
    unsigned h = static_cast<unsigned>(x) * 374761393u + static_cast<unsigned>(y) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return static_cast<float>((h ^ (h >> 16)) & 0xFFFF) / 65535.0f;
}

float noise(float x, float y)
{
    const int ix = static_cast<int>(std::floor(x));
    const int iy = static_cast<int>(std::floor(y));
    const float fx = smoothstep(0, 1, x - ix);
    const float fy = smoothstep(0, 1, y - iy);
    const float top = lattice(ix, iy) + (lattice(ix + 1, iy) - lattice(ix, iy)) * fx;
    const float bottom = lattice(ix, iy + 1) + (lattice(ix + 1, iy + 1) - lattice(ix, iy + 1)) * fx;
    return top + (bottom - top) * fy;
}

float fbm(float x, float y)
{
    float sum = 0, amplitude = 0.5f;
    for (int octave = 0; octave < 5; ++octave) {
        sum += amplitude * noise(x, y);
        x *= 2.03f;
        y *= 2.03f;
        amplitude *= 0.5f;
    }
    return sum;
}

struct Point {
    float x, y;
};

// A tapering stroke along a quadratic curve: wings and the tail are made of
// these.
struct Stroke {
    std::vector<Point> points;
    std::vector<float> widths;

    // From a through control towards b, w0 wide at a and w1 at b.
    Stroke(Point a, Point control, Point b, float w0, float w1)
    {
        for (int i = 0; i <= 48; ++i) {
            const float t = i / 48.0f, s = 1 - t;
            points.push_back({ s * s * a.x + 2 * s * t * control.x + t * t * b.x,
                s * s * a.y + 2 * s * t * control.y + t * t * b.y });
            widths.push_back(w0 + (w1 - w0) * std::pow(t, 0.8f));
        }
    }

    // Position along the stroke (0 to 1) of the point, or -1 outside it.
    float hit(Point p) const
    {
        for (size_t i = 0; i < points.size(); ++i) {
            const float dx = p.x - points[i].x, dy = p.y - points[i].y;
            if (dx * dx + dy * dy <= widths[i] * widths[i])
                return static_cast<float>(i) / (points.size() - 1);
        }
        return -1;
    }
};

class Scene {
public:
    Scene(int width, int height)
        : w(static_cast<float>(width)), h(static_cast<float>(height)), k(w / 640.0f),
          farWing({ 0, -6 }, { -28, -74 }, { -100, -112 }, 22, 2.0f),
          nearWing({ 8, -4 }, { 44, -90 }, { 10, -158 }, 26, 2.0f)
    {
    }

    // Grey level (0 to 255) at a point in pixel coordinates, y downwards.
    float shade(float x, float y) const
    {
        const float rampTop = h - 18 * k;
        if (y >= rampTop)
            return y >= rampTop + 2 * k ? 255.0f * std::floor(x) / (w - 1) : 0.0f;
        const float bird = kestrel((x - 0.5f * w) / k, (y - 0.40f * h) / k);
        if (bird >= 0)
            return bird;
        return landscape(x / k, y / k * (480.0f / (h / k)));
    }

private:
    float landscape(float x, float y) const
    {
        const float nearRidge =
            392 + 26 * std::sin(x / 150 + 2.0f) + 9 * std::sin(x / 47) + 10 * fbm(x / 40, 7.0f);
        if (y > nearRidge)
            return 30 + 22 * fbm(x / 25, y / 25) + 18 * smoothstep(nearRidge + 40, nearRidge, y);
        const float farRidge = 350 + 20 * std::sin(x / 95 + 1.0f) + 12 * std::sin(x / 37 + 0.3f) +
            8 * fbm(x / 30, 3.0f);
        if (y > farRidge)
            return 96 + 24 * fbm(x / 60, y / 30) - 0.35f * (y - farRidge);

        // Sky: darker overhead, bright near the horizon, with a low sun on
        // the right and a few soft clouds.
        const float t = clamp01(y / 370);
        float sky = 70 + 140 * std::pow(t, 1.4f);
        const float sx = x - 500, sy = y - 118;
        const float sunDistance = std::sqrt(sx * sx + sy * sy);
        sky += 90 * std::exp(-(sunDistance * sunDistance) / (2 * 60.0f * 60.0f));
        const float cloud = smoothstep(0.52f, 0.78f, fbm(x / 150, y / 45 + 11));
        sky = sky * (1 - 0.55f * cloud) + (225 - 40 * t) * 0.55f * cloud;
        if (sunDistance < 30)
            sky = 252;
        else if (sunDistance < 32)
            sky = std::max(sky, 252 - 40 * (sunDistance - 30));
        return std::min(sky, 254.0f);
    }

    // The bird in its own coordinates, facing left; -1 outside it.
    float kestrel(float u, float v) const
    {
        if (u < -130 || u > 110 || v < -175 || v > 40)
            return -1;
        const Point p{ u, v };
        // Speckles: a dark dot in some cells of a 6-unit grid.
        const float cu = std::floor(u / 6), cv = std::floor(v / 6);
        const float du = u - 6 * cu - 3, dv = v - 6 * cv - 3;
        const float spots =
            lattice(static_cast<int>(cu), static_cast<int>(cv)) > 0.6f && du * du + dv * dv < 3.5f
            ? -18.0f
            : 0.0f;
        // Head, with a hooked beak and a bright eye.
        const float hx = u + 44, hy = v + 5;
        if (hx * hx + hy * hy < 12.5f * 12.5f) {
            const float ex = u + 49, ey = v + 8;
            if (ex * ex + ey * ey < 2.6f * 2.6f)
                return 235;
            return hy > 2 ? 88.0f : 58.0f;
        }
        if (u < -53 && u > -62 && v > -7 + 0.35f * (-53 - u) && v < 0)
            return 40;
        // Body: an ellipse, paler underneath.
        const float bx = u / 42, by = (v - 0.12f * u) / 15;
        if (bx * bx + by * by < 1)
            return (by > 0.15f ? 92.0f : 62.0f) + spots;
        // Tail: a fan, rounded at its end, with the dark band across the tip.
        const float tv = v - 0.1f * u;
        if (u > 20 && std::fabs(tv) < 6 + 0.2f * (u - 20) && u < 90 - tv * tv / 30)
            return u > 80 - tv * tv / 30 ? 30.0f : 74.0f + spots;
        // Wings: dark primaries towards the tips.
        for (const Stroke* wing : { &nearWing, &farWing }) {
            const float at = wing->hit(p);
            if (at >= 0)
                return (at > 0.55f ? 36.0f : 66.0f - 20 * at) + (at < 0.55f ? spots : 0.0f) -
                    (wing == &farWing ? 10.0f : 0.0f);
        }
        return -1;
    }

    float w, h, k;
    Stroke farWing, nearWing;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 4) {
        std::fprintf(stderr, "usage: mkkestrel OUT.pgm [WIDTH HEIGHT]\n");
        return 2;
    }
    const int width = argc == 4 ? std::atoi(argv[2]) : 640;
    const int height = argc == 4 ? std::atoi(argv[3]) : 480;
    if (width < 16 || height < 16 || width > 8192 || height > 8192) {
        std::fprintf(stderr, "mkkestrel: size must be 16 to 8192 pixels each way\n");
        return 2;
    }
    const Scene scene(width, height);
    std::vector<unsigned char> pixels(static_cast<size_t>(width) * height);
    // Four by four samples a pixel smooth the edges.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            float sum = 0;
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx)
                    sum += scene.shade(x + (sx + 0.5f) / 4, y + (sy + 0.5f) / 4);
            pixels[static_cast<size_t>(y) * width + x] =
                static_cast<unsigned char>(std::lround(std::min(255.0f, std::max(0.0f, sum / 16))));
        }
    if (!Image::Pgm::save(argv[1], width, height, pixels.data())) {
        std::fprintf(stderr, "mkkestrel: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
