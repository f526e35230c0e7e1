#pragma once
// The model points of a project's drawn model layers, as both terrain views'
// owners read them (the main window and the render dialog).
#include "view3d/view/ViewScene.h"

#include <cstdint>
#include <vector>

namespace o4db {
class TffQuery;
}

namespace o4 {

// Runs Query (the statement with :varTIDt, :varTIDp and :varTIDv) for TID and
// closes it again: one placement per row, one empty entry when there is none.
std::vector<TModelPlacementRec> ReadModelPlacements(o4db::TffQuery& Query, int32_t TID);

} // namespace o4
