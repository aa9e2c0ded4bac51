/*
 * Turns tile arrangements into names and back; parsing compares against the names
 * tileArrangementName gives, so both directions agree.
 */
#include "extract/tiles/tile_arrangement.h"

namespace rxk {

std::string_view tileArrangementName(TileArrangement arrangement) {
  switch (arrangement) {
    case TileArrangement::k8x8:
      return "8x8";
    case TileArrangement::k8x16:
      return "8x16";
    case TileArrangement::k16x16:
      return "16x16";
  }
  // Reached only by a value that is none of the enumerators.
  return "8x8";
}

std::optional<TileArrangement> parseTileArrangement(std::string_view name) {
  for (const TileArrangement a :
       {TileArrangement::k8x8, TileArrangement::k8x16, TileArrangement::k16x16})
    if (tileArrangementName(a) == name) return a;
  return std::nullopt;
}

}  // namespace rxk
