/*
 * Reads the model placements of one TID from a prepared query into records, one per result row. A
 * TCloser guard closes the query on every exit, including throws from the field reads. When no row
 * comes back, one default record is returned, so callers always get at least one entry.
 */
#include "view3d/models/ModelPlacementRows.h"

#include "platform/db/DbDataset.h"

namespace o4 {

std::vector<TModelPlacementRec> ReadModelPlacements(o4db::TffQuery& Query, int32_t TID) {
    struct TCloser {
        o4db::TffQuery& Q;
        ~TCloser() { Q.Close(); }
    } closer{Query};
    // Closed first so the parameters can be set and the query reopened even if it was left open.
    Query.Close();
    // The same TID goes into all three parameters.
    for (const char* p : {"varTIDt", "varTIDp", "varTIDv"}) Query.ParamByName(p).SetAsInteger(TID);
    Query.Open();
    std::vector<TModelPlacementRec> placements;
    for (; !Query.Eof(); Query.Next()) {
        TModelPlacementRec m;
        m.ModelSize = Query.FieldByName("dblModelSize").AsFloat();
        m.ModelRotation = Query.FieldByName("dblModelRotation").AsFloat();
        m.LayerID = Query.FieldByName("intLayerID").AsInteger();
        m.WidthRatio = Query.FieldByName("dblModelWidthRatio").AsFloat();
        m.X = float(Query.FieldByName("dblX").AsFloat());
        m.Z = float(Query.FieldByName("dblZ").AsFloat());
        m.Y = float(Query.FieldByName("dblY").AsFloat());
        placements.push_back(m);
    }
    // A default record stands in when no row came back.
    if (placements.empty()) placements.emplace_back();
    return placements;
}

} // namespace o4
