/*
 * Reduces a picture to at most 256 colours. Each pixel is counted in a 15-bit cell made of the top
 * five bits of each channel, and medianCut() splits the list of used cells into boxes. The
 * pixel-weighted mean of each box becomes a palette entry, and every pixel is written as the entry
 * of its cell's box.
 */
#include "host/devad/palette.h"

#include <algorithm>
#include <array>
#include <vector>

namespace devad {

namespace {

constexpr int kCells = 1 << 15; // 5 bits of red, green and blue

int cellOf(QRgb c)
{
    // Packs red, green and blue as 5 bits each: (255, 128, 0) gives 31 << 10 | 16 << 5 | 0 =
    // 32256.
    return (qRed(c) >> 3) << 10 | (qGreen(c) >> 3) << 5 | qBlue(c) >> 3;
}

int channel(int cell, int c)
{
    // c is 0 for red, 1 for green and 2 for blue; channel(32256, 1) is 32256 >> 5 & 31 = 16.
    return cell >> (10 - 5 * c) & 31;
}

struct Cell {
    int cell;
    int64_t count;
};

// A box of cells [begin, end) of the sorted list.
struct Box {
    size_t begin, end;
    int64_t count;
    int axis;  // its longest side
    int width; // of that side, in cells
};

Box boxOf(const std::vector<Cell>& cells, size_t begin, size_t end)
{
    // width starts at -1, so the first channel always wins the comparison below and a single-cell
    // box gets axis 0 and width 0.
    Box box{begin, end, 0, 0, -1};
    int lo[3] = {31, 31, 31}, hi[3] = {0, 0, 0};
    for (size_t i = begin; i < end; ++i) {
        box.count += cells[i].count;
        for (int c = 0; c < 3; ++c) {
            lo[c] = std::min(lo[c], channel(cells[i].cell, c));
            hi[c] = std::max(hi[c], channel(cells[i].cell, c));
        }
    }
    for (int c = 0; c < 3; ++c)
        if (hi[c] - lo[c] > box.width) {
            box.width = hi[c] - lo[c];
            box.axis = c;
        }
    return box;
}

// Splits the box that is widest weighted by its pixels at the median pixel of its longest side,
// until there are 256 boxes or none can be split.
std::vector<Box> medianCut(std::vector<Cell>& cells)
{
    std::vector<Box> boxes{boxOf(cells, 0, cells.size())};
    while (boxes.size() < 256) {
        auto widest = std::max_element(boxes.begin(), boxes.end(), [](const Box& a, const Box& b) {
            // A one-cell box scores -1, so it is never picked while any box can still split. Two
            // distinct cells always differ on some channel, so a larger box has a width of at
            // least 1.
            return (a.end - a.begin > 1 ? a.width * a.count : -1) < (b.end - b.begin > 1 ? b.width * b.count : -1);
        });
        if (widest->end - widest->begin < 2)
            break;
        const Box box = *widest;
        std::sort(cells.begin() + long(box.begin), cells.begin() + long(box.end),
                  [axis = box.axis](const Cell& a, const Cell& b) { return channel(a.cell, axis) < channel(b.cell, axis); });
        // The split stays between begin + 1 and end - 1, so both halves keep at least one cell.
        // With counts 1, 1, 10 the walk stops at split 2, giving boxes [0, 2) and [2, 3).
        size_t split = box.begin + 1;
        for (int64_t seen = cells[box.begin].count; split + 1 < box.end && seen * 2 < box.count; ++split)
            seen += cells[split].count;
        *widest = boxOf(cells, box.begin, split);
        boxes.push_back(boxOf(cells, split, box.end));
    }
    return boxes;
}

} // namespace

void toPaletted(const QImage& picture, uint32_t palette[256], uint8_t* indices, int linesize)
{
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    std::vector<int64_t> histogram(kCells, 0);
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x)
            ++histogram[size_t(cellOf(row[x]))];
    }
    std::vector<Cell> cells;
    for (int cell = 0; cell < kCells; ++cell)
        if (histogram[size_t(cell)])
            cells.push_back({cell, histogram[size_t(cell)]});

    std::fill(palette, palette + 256, 0u);
    std::vector<uint8_t> entryOf(kCells, 0);
    const std::vector<Box> boxes = medianCut(cells);
    for (size_t b = 0; b < boxes.size(); ++b) {
        int64_t sum[3] = {0, 0, 0};
        for (size_t i = boxes[b].begin; i < boxes[b].end; ++i) {
            entryOf[size_t(cells[i].cell)] = uint8_t(b);
            for (int c = 0; c < 3; ++c)
                sum[c] += channel(cells[i].cell, c) * cells[i].count;
        }
        int mean[3];
        for (int c = 0; c < 3; ++c) {
            // A rounded division of the weighted sum; the max guards the zero-count box of an
            // empty picture, whose entry becomes black.
            const int five = int((sum[c] + boxes[b].count / 2) / std::max<int64_t>(1, boxes[b].count));
            // Widens five bits to eight by repeating the top bits: 31 becomes 255 and 16 becomes
            // 132.
            mean[c] = five << 3 | five >> 2;
        }
        palette[b] = qRgb(mean[0], mean[1], mean[2]);
    }
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        uint8_t* out = indices + y * linesize;
        for (int x = 0; x < rgb.width(); ++x)
            out[x] = entryOf[size_t(cellOf(row[x]))];
    }
}

} // namespace devad
