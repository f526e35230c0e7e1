#pragma once
// Test projects made from the template project 0.
#include "platform/db/DbDataset.h"

#include <QString>

namespace o4test {

// The tables a new project copies from the template.
inline constexpr const char* TemplateTables[] = {"tblMain", "tblGrid", "tblSurfaceSet", "tblAtmosphere",
                                                 "tblCloud", "tblWater", "tblFractal"};

// Copies the template's rows as project Tid named Name.
inline void CopyTemplateAs(int tid, const QString& name) {
    for (const char* table : TemplateTables) {
        o4db::TffTable src(table);
        src.SetFilter("TID = 0");
        src.SetFiltered(true);
        src.Open();
        o4db::TffTable dst(table);
        dst.Open();
        dst.Append();
        o4db::CopyFields(src, dst, {"TID"});
        dst.FieldByName("TID").SetAsInteger(tid);
        if (QString(table) == "tblMain") dst.FieldByName("strName").SetAsString(name);
        dst.Post();
    }
}

} // namespace o4test
