#pragma once
// Helpers of the moving-average drawer tests: bars from plain values, the
// script's fixture files, and a pane that paints a drawer into an image.
// GUI thread only.

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <QImage>
#include <QPaintEvent>
#include <QWidget>

#include "AvgLine.h"
#include "DrawerInterfaces.h"

namespace MATest {

// Bars newest first whose close and volume are the values given.
inline std::vector<KDrawerBar> Bars(const std::vector<double>& closes, const std::vector<double>& volumes = {})
{
    std::vector<KDrawerBar> bars(closes.size(), KDrawerBar{});
    for (std::size_t i = 0; i < bars.size(); ++i) {
        bars[i].close = closes[i];
        bars[i].high = closes[i] + 0.1;
        bars[i].low = closes[i] - 0.1;
        bars[i].volume = i < volumes.size() ? volumes[i] : closes[i];
    }
    return bars;
}

inline std::string FixturePath(const char* name)
{
    return std::string(DV_MA_FIXTURES) + "/" + name;
}

inline std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The script's table: per bar the close, the volume, then the close and the
// volume averages of its periods, each parsed from float.hex.
inline std::vector<std::vector<double>> ScriptValues()
{
    std::vector<std::vector<double>> rows;
    std::ifstream in(FixturePath("ma_values.txt"));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::vector<double> row;
        std::string field;
        while (fields >> field)
            row.push_back(std::strtod(field.c_str(), nullptr));
        rows.push_back(row);
    }
    return rows;
}

inline AvgLine Line(int days, const QColor& color, const QString& name)
{
    AvgLine line;
    line.days = days;
    line.color = color;
    line.name = name;
    return line;
}

// A pane whose paint event runs `paint`; Shot() paints it into an image.
class Pane final : public QWidget
{
public:
    explicit Pane(std::function<void(Pane*)> paint, QSize size = QSize(200, 100)) : m_paint(std::move(paint))
    {
        resize(size);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    QImage Shot()
    {
        QImage image(size(), QImage::Format_RGB32);
        image.fill(Qt::black);
        render(&image);
        return image;
    }

protected:
    void paintEvent(QPaintEvent*) override { m_paint(this); }

private:
    std::function<void(Pane*)> m_paint;
};

} // namespace MATest
