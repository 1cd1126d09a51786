#pragma once
// Objects files as a user writes them with a script of their own: records with their points only, spread over a
// picture of a given size. Shared by the tests and measure_objects_bench.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

namespace measuretest {

enum class HandMade {
    Lines,       // a grid of short lines
    Circles,     // circles of huge radius: by centre and a point 1e4 or 1e30 away (the load clamps it into the
                 // picture), and by three nearly collinear points (radii of about 1e4 and 5e17 image pixels, the
                 // largest whose square a float holds)
    Polygons,    // polygons of 10000 points, each a ring of small steps
    Annotations, // a grid of annotations, each its own short text
};

inline const char* name(HandMade kind)
{
    switch (kind) {
    case HandMade::Lines:
        return "lines";
    case HandMade::Circles:
        return "circles";
    case HandMade::Annotations:
        return "annotations";
    default:
        return "polygons";
    }
}

// Writes count objects of the kind (polygons: count / 1000 of them, of 10000 points each) over a picture of
// width x height.
inline void writeHandMade(const std::filesystem::path& file, HandMade kind, int count, int width, int height)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.precision(10);
    const auto point = [&](double x, double y) { out << "{\"x\": " << x << ", \"y\": " << y << "}"; };
    out << "{\"objects\": [";
    const int columns = static_cast<int>(std::ceil(std::sqrt(double(count) * width / height)));
    const int rows = (count + columns - 1) / columns;
    const double dx = double(width - 40) / columns, dy = double(height - 20) / rows;
    const int objects = kind == HandMade::Polygons ? count / 1000 : count;
    for (int i = 0; i < objects; ++i) {
        out << (i ? "," : "");
        const double x = 10 + (i % columns) * dx, y = 10 + (i / columns) * dy;
        switch (kind) {
        case HandMade::Lines:
            out << "{\"type\": 1, \"points\": [";
            point(x, y);
            out << ", ";
            point(x + 20, y + 5);
            out << "]}";
            break;
        case HandMade::Circles:
            if (i % 4 < 2) {
                out << "{\"type\": 5, \"points\": [";
                point(x, y);
                out << ", {\"x\": " << (i % 4 == 0 ? "1e4" : "1e30") << ", \"y\": " << y << "}]}";
            } else if (i % 4 == 2) {
                // The middle point 0.005 off the line through the others, 20 pixels apart: a radius of 1e4.
                out << "{\"type\": 10, \"points\": [";
                point(x, y);
                out << ", ";
                point(x + 10, y + 0.005);
                out << ", ";
                point(x + 20, y);
                out << "]}";
            } else {
                // On the picture's top edge, 1e-18 off the line, 2 pixels apart: a radius of 5e17.
                out << "{\"type\": 10, \"points\": [";
                point(x, 0);
                out << ", {\"x\": " << x + 1 << ", \"y\": 1e-18}, ";
                point(x + 2, 0);
                out << "]}";
            }
            break;
        case HandMade::Annotations:
            out << "{\"type\": 7, \"userText\": \"Note " << i << "\", \"points\": [";
            point(x, y);
            out << "]}";
            break;
        case HandMade::Polygons: {
            out << "{\"type\": 3, \"points\": [";
            const double cx = width * (0.2 + 0.6 * ((i * 37) % 100) / 100.0);
            const double cy = height * (0.2 + 0.6 * ((i * 61) % 100) / 100.0);
            const double r = std::min(width, height) * (0.05 + 0.15 * (i % 10) / 10.0);
            for (int k = 0; k < 10000; ++k) {
                const double a = 2 * 3.141592653589793 * k / 10000;
                out << (k ? "," : "");
                point(cx + r * std::cos(a), cy + r * std::sin(a));
            }
            out << "]}";
            break;
        }
        }
    }
    out << "]}";
}

} // namespace measuretest
