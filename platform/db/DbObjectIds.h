#pragma once
// New vector objects of a project (tblTerrainLayerPolygon rows) and their ids,
// the one rule for the map's tools and the plugins.
#include "platform/db/DbError.h"
#include "platform/db/DbSession.h"

#include <QString>

#include <cstdint>

namespace o4db {

// An object's row as it is first written; its other columns keep their defaults.
struct TNewObject {
    int32_t TID = 0;
    int32_t LayerID = 0;
    int32_t PolygonType = 0;
    double ModelSize = 0;
    double ModelRotation = 0;
    QString File;
};

// The project's object ids have reached the largest integer.
class EObjectIdsUsedUp : public EDatabaseError {
public:
    using EDatabaseError::EDatabaseError;
};

// Writes Object under a new intPolygonID and returns it: one more than the
// larger of the project's highest id (0 when it has none) and After. The id
// is chosen and the row written in one transaction of Db (the caller's, or
// one of its own) in which no other program chooses an object id of that
// project, so two programs adding at once never take the same id. Raises
// EObjectIdsUsedUp, writing nothing, when the id would pass the largest integer.
int32_t AppendObject(const TNewObject& object, int32_t after = 0, TffDatabase& db = Session().Database());

} // namespace o4db
