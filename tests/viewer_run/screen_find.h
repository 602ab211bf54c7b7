// Controls found on a screenshot by their colours alone, as a person finds them by eye: a filled
// button is the tallest block of rows that hold a long run of its fill colour; a label is the box
// its ink colour covers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/viewer_run/picture_finder.h"
#include "tests/viewer_run/x_display.h"
#include "viewerapp/kit/palette.h"

namespace viewerrun {

// Rows holding a horizontal run of at least this many pixels of the colour belong to a filled
// button; text in that colour never makes such runs.
inline constexpr int kButtonRun = 24;

// Each channel of the pixel within `slack` of the colour.
bool near(const uint8_t* got, viewerapp::Color want, int slack);
// "r,g,b" of a pixel.
std::string rgb(const uint8_t* p);

// The top `rows` rows of the shot (the window's top bar, say).
Shot topRows(const Shot& shot, int rows);

// The box of the tallest filled block of the colour whose rows lie at or below `fromY`; none when
// there is no such block.
std::optional<Box> findButton(const Shot& shot, viewerapp::Color fill, int fromY = 0);
// The box of the pixels of the ink colour inside `within`: a label written in that colour alone.
std::optional<Box> findInk(const Shot& shot, viewerapp::Color ink, const Box& within);

// The lines of text in the ink colour inside `within`, top to bottom: {top, bottom} of each block of
// rows holding the ink, blocks apart by at least `gap` rows without it.
std::vector<std::pair<int, int>> inkLines(const Shot& shot, viewerapp::Color ink, const Box& within, int gap = 4);

// The runs of an input field's fill on row y left of x, nearest first: {left, right} of each.
// Inside a field, text and icons interrupt its fill for less than 12 px; between two fields the
// card shows for longer; a run under 60 px is no field.
std::vector<std::pair<int, int>> fieldsLeftOf(const Shot& shot, int x, int y, viewerapp::Color fill);

}  // namespace viewerrun
