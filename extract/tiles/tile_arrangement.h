// How tiles are arranged into a picture: one after another (8x8), or as a
// game's sprite memory holds 8x16 and 16x16 sprites (tiles n and n+16; n,
// n+1, n+16 and n+17). The studio lays its view out so; a project keeps it
// with each entry's view.
#pragma once

#include <optional>
#include <string_view>

namespace rxk {

enum class TileArrangement { k8x8, k8x16, k16x16 };

// "8x8", "8x16", "16x16"; parseTileArrangement takes the same.
std::string_view tileArrangementName(TileArrangement arrangement);
std::optional<TileArrangement> parseTileArrangement(std::string_view name);

}  // namespace rxk
