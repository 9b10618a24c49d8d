// The layout of a map folder as mapimport writes it:
//
//   map.map           the map definition file
//   tiles/C_R.png     the image cut into tiles: column C and row R from 0, tile (C, R) holding the pixels
//   from
//                     (C * tile width, R * tile height); the tiles of the last column and row are cut to the
//                     image
//   overview.png      the whole map, at most 256 pixels on its longer side
#pragma once

#include <stdexcept>
#include <string>

namespace trailmark::mapimport {

inline constexpr const char* kDefinitionFile = "map.map";
inline constexpr const char* kTileFolder = "tiles";
inline constexpr const char* kOverviewFile = "overview.png";
inline constexpr int kOverviewSide = 256;

inline std::string TileFileName(int column, int row) {
  return std::to_string(column) + "_" + std::to_string(row) + ".png";
}

// A failure that ends the run; the message is complete for the user (it names the file and the reason).
class ImportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace trailmark::mapimport
