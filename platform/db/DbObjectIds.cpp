/*
 * Chooses a project's next object id and writes the object's row in the same transaction. On the
 * server, an advisory lock keyed by the project's id makes concurrent writers of that project wait
 * for one another until the transaction ends. The new id is read back from the highest existing
 * one before the insert.
 */
#include "platform/db/DbObjectIds.h"

#include "platform/db/DbCatalogue.h"
#include "platform/db/DbEngine.h"

#include <algorithm>
#include <limits>

namespace o4db {

int32_t AppendObject(const TNewObject& object, int32_t after, TffDatabase& db)
{
    int32_t id = 0;
    InTransaction(db, [&] {
        const QSqlDatabase connection = db.Connection();
        // Held until the transaction ends, so the next program reads this row's id.
        engine::LockForTransaction(connection, engine::ObjectIdLock, object.TID);
        QSqlQuery q = engine::Prepare(connection,
                                      QStringLiteral("select max(intPolygonID) from tblTerrainLayerPolygon where TID = ?"));
        q.addBindValue(object.TID);
        engine::Exec(q);
        // No rows, or a null maximum because the project has no objects yet, counts as 0.
        const qint64 highest = q.next() && !q.value(0).isNull() ? q.value(0).toLongLong() : 0;
        // The select's result is released before the insert runs on the same connection.
        q.finish();
        // With a highest id of 41 and After 50 the new id is 51; with a highest id of 60 it is 61.
        const qint64 next = std::max<qint64>(highest, after) + 1;
        // The check comes before the insert, so a raise here writes no row.
        if (next > std::numeric_limits<int32_t>::max())
            throw EObjectIdsUsedUp(QStringLiteral("The object ids of project %1 have reached %2")
                                       .arg(object.TID)
                                       .arg(std::numeric_limits<int32_t>::max()));
        id = int32_t(next);
        engine::InsertRow(connection, Catalogue().Table(QStringLiteral("tblTerrainLayerPolygon")),
                          {{QStringLiteral("TID"), object.TID},
                           {QStringLiteral("intLayerID"), object.LayerID},
                           {QStringLiteral("intPolygonID"), id},
                           {QStringLiteral("intPolygonType"), object.PolygonType},
                           {QStringLiteral("dblModelSize"), object.ModelSize},
                           {QStringLiteral("dblModelRotation"), object.ModelRotation},
                           {QStringLiteral("strFile"), object.File.isNull() ? QStringLiteral("") : object.File}});
    });
    return id;
}

} // namespace o4db
