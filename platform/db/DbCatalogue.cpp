#include "platform/db/DbCatalogue.h"
#include "platform/db/DbError.h"

namespace o4db {

bool TypeFromName(const QString& name, TColumnType& type)
{
    static const struct { const char* prefix; TColumnType type; } prefixes[] = {
        {"int", TColumnType::Integer}, {"lng", TColumnType::Long}, {"dbl", TColumnType::Double},
        {"bool", TColumnType::Boolean}, {"str", TColumnType::Text}, {"blob", TColumnType::Blob},
        {"dte", TColumnType::DateTime}};
    if (name.compare(QLatin1String("TID"), Qt::CaseInsensitive) == 0) {
        type = TColumnType::Integer;
        return true;
    }
    for (const auto& p : prefixes) {
        if (name.startsWith(QLatin1String(p.prefix), Qt::CaseInsensitive)) {
            type = p.type;
            return true;
        }
    }
    return false;
}

QVariant TColumnDef::Default() const
{
    switch (Type) {
    case TColumnType::Integer:
    case TColumnType::Long:
    case TColumnType::Boolean: return QVariant(qint32(0));
    case TColumnType::Double: return QVariant(0.0);
    case TColumnType::Text: return QVariant(QString());
    case TColumnType::Blob:
    case TColumnType::DateTime: break;
    }
    return QVariant();
}

int TTableDef::ColumnIndex(const QString& name) const
{
    for (size_t i = 0; i < Columns.size(); ++i)
        if (Columns[i].Name.compare(name, Qt::CaseInsensitive) == 0) return int(i);
    return -1;
}

const TColumnDef* TTableDef::FindColumn(const QString& name) const
{
    const int i = ColumnIndex(name);
    return i < 0 ? nullptr : &Columns[size_t(i)];
}

const TColumnDef& TTableDef::Column(const QString& name) const
{
    const TColumnDef* c = FindColumn(name);
    if (!c) throw EDatabaseError(QStringLiteral("Field '%1' not found in %2").arg(name, Name));
    return *c;
}

const TIndexDef* TTableDef::FindIndex(const QString& name) const
{
    for (const auto& ix : Indexes)
        if (ix.Name.compare(name, Qt::CaseInsensitive) == 0) return &ix;
    return nullptr;
}

QStringList TTableDef::ColumnNames() const
{
    QStringList names;
    for (const auto& c : Columns) names << c.Name;
    return names;
}

const TColumnDef* TTableDef::AutoIncColumn() const
{
    for (const auto& c : Columns)
        if (c.AutoInc) return &c;
    return nullptr;
}

namespace {

// One column written as "name", "name:size" (text), "name!" (required text)
// or "name+" (autoincrement).
TColumnDef MakeColumn(QString decl)
{
    TColumnDef c;
    if (decl.endsWith('+')) { c.AutoInc = true; decl.chop(1); }
    if (decl.endsWith('!')) { c.Required = true; decl.chop(1); }
    const int colon = decl.indexOf(':');
    if (colon >= 0) {
        c.Size = decl.mid(colon + 1).toInt();
        decl.truncate(colon);
    }
    c.Name = decl;
    if (!TypeFromName(c.Name, c.Type))
        throw EDatabaseError(QStringLiteral("Column '%1' has no type prefix").arg(c.Name));
    if (c.IsNumeric()) c.Required = true;
    return c;
}

TTableDef MakeTable(const QString& name, const QStringList& columns, std::vector<TIndexDef> indexes,
                    const QStringList& exportColumns)
{
    TTableDef t;
    t.Name = name;
    for (const QString& s : columns) t.Columns.push_back(MakeColumn(s));
    t.Indexes = std::move(indexes);
    t.ExportColumns = exportColumns;
    return t;
}

QStringList Numbered(const QString& stem, int from, int to, int width)
{
    QStringList names;
    for (int i = from; i <= to; ++i) names << stem + QStringLiteral("%1").arg(i, width, 10, QChar('0'));
    return names;
}

QStringList Plain(const QStringList& specs)
{
    QStringList names;
    for (QString s : specs) {
        while (s.endsWith('+') || s.endsWith('!')) s.chop(1);
        const int colon = s.indexOf(':');
        names << (colon >= 0 ? s.left(colon) : s);
    }
    return names;
}

QStringList Without(const QStringList& names, const QStringList& drop)
{
    QStringList out;
    for (const QString& n : names)
        if (!drop.contains(n, Qt::CaseInsensitive)) out << n;
    return out;
}

} // namespace

TCatalogue::TCatalogue()
{
    const TIndexDef primary{QStringLiteral("idxPrimary"), {QStringLiteral("TID")}};

    const QStringList main = {"TID", "strName:64", "intSurfaceSetTID", "strUserName:16", "strLockedID:16!",
        "boolPublished", "strInfo:1024", "strBaseDir:127", "strModelDir:127", "strVegetationDir:127",
        "strOverlayDir:127", "strFileDir:127", "strSnapshotDir:127", "strUrbanDir:127", "strSplashImage:64",
        "boolIsTextured3DS"};
    const QStringList surfaceSet = {"TID", "strName:255", "strVegetationDir:255", "strModelDir:255",
        "strUrbanDir:255", "strOverlayDir:255"};
    const QStringList grid = {"TID", "intNetSizeX", "intNetSizeY", "dblWorldSizeX", "dblWorldSizeY",
        "dblWorldSampleX", "dblWorldSampleY", "dblMaxHeight", "dblMinHeight", "dblVerticalScale",
        "dblGeoRefTopLeftX", "dblGeoRefTopLeftY", "dblGeoRefBottomRightX", "dblGeoRefBottomRightY",
        "dblGridMeshSize", "dblGridMeshOffsetX", "dblGridMeshOffsetY", "intPreviewMeshSize", "blobLandscapeGrid"};
    QStringList layer = {"TID", "intLayerID", "intLayerType", "intLayerOrder", "strLayerName:255",
        "boolShowLayer", "boolDrawLayer", "strImage:255", "boolOverrideDefaultColor", "lngPrimaryColor",
        "lngSecondaryColor", "lngLandscapeColor", "intHitSize", "dblLineWidth", "boolOverrideDefaultSurface",
        "dblRoughness", "dblBumpiness", "dblSpecularity", "dblShininess", "dblEmission", "boolHandleAsWater",
        "boolDrawEcology", "intEcologyPlantID", "dblEcologyPlantSize", "dblEcologyPlantDensity",
        "dblEcologyAltitude", "dblEcologyAltitudeTolerance", "dblEcologySlope", "dblEcologySlopeTolerance",
        "dblEcologyAspect", "dblEcologyAspectTolerance", "boolDrawTexture", "boolTextureAllTerrain",
        "boolTextureIgnoreWater", "strTextureSource:255", "boolTextureUseMaskTransparency",
        "lngTextureMaskTransparency", "dblTextureTransparency", "dblTextureScaling", "boolDrawModel",
        "strModelSourceFile:255", "dblModelDefaultSize", "dblModelDefaultRotation", "dblModelWidthRatio",
        "boolDrawUrban", "intUrbanPlanID", "boolDrawVegetation"};
    for (int i = 1; i <= 4; ++i)
        layer << QStringLiteral("intVegPlantID%1").arg(i) << QStringLiteral("dblVegSize%1").arg(i)
              << QStringLiteral("dblVegDensity%1").arg(i);
    layer << "boolPolygonLineOnly" << "boolShowProximity" << "dblProximityDistance" << "dblSmall"
          << "dblMedium" << "dblLarge";
    const QStringList polygon = {"TID", "intLayerID", "intPolygonID", "intPolygonType", "dblModelSize",
        "dblModelRotation", "intPolygonOrder", "strFile:255", "strInfoText:1000", "dblProximity"};
    const QStringList vertex = {"TID", "intLayerID", "intPolygonID", "intVertex", "dblX", "dblY", "dblZ"};
    const QStringList chloro = {"TID", "intLayerID", "intChloroID+", "lngChloroColor", "strChloroText:255",
        "strChloroLink:255"};
    const QStringList vegetation = QStringList{"TID", "intVegetationID", "strName:255", "strNearTreeLS:255",
        "strMidFarTreeBitmap:255"} + Numbered("lngColor", 0, 15, 2)
        + QStringList{"dblHueVariability", "dblBrightnessVariability", "intCriticalHeight"};
    const QStringList atmosphere = {"TID", "intAtmosphereID+", "strName:255", "lngSkyColor", "lngHorizonColor",
        "lngFogColor", "dblAmbient", "dblDiffuse", "dblBlueing", "dblGlowing", "dblGlowIntensity",
        "dblShadowDepth", "dblCeiling", "dblFloor", "dblDistance", "dblInfinity", "lngDecayColor",
        "dblFogDensity", "dblMistHeight", "lngPrimaryLightColor", "lngSecondaryLightColor", "dblLightAltitude",
        "dblLightAzimuth", "dblSunSize", "lngSkyDisplacement"};
    const QStringList cloud = {"TID", "intCloudID+", "strName:255", "boolDraw", "dblHeight", "dblCover",
        "dblDensity", "dblSize", "lngCloudColor1", "lngCloudColor2", "dblXOffset", "dblYOffset",
        "intFractalSeed", "intFractalPlane"};
    const QStringList water = {"TID", "strName:255", "dblWaveHeight", "dblWaveLength", "dblWindDirection",
        "intWaterSeed", "dblWaterFrequency", "dblWaterTurbulance", "lngPrimaryColor", "lngSecondaryColor",
        "dblRoughness", "dblSpecularity", "dblShininess", "dblEmission"};
    const QStringList fractal = {"TID", "intPrimarySeed", "intPrimaryFrequency", "intSecondarySeed",
        "intSecondaryFrequency", "intFractalDepth", "dblTreeLine", "dblSnowLine", "dblBandEdgeFuzziness",
        "dblBaseTerrainBias", "intTerrainSurfaceCount", "intTerrainSurfaceNextID", "strName:255"};
    const QStringList fractalLayer = {"TID", "lngPrimaryColor", "lngSecondaryColor", "dblRoughness",
        "dblSpecularity", "dblShininess", "dblEmission", "intSurfaceID", "strSurfaceName:255", "intParentID",
        "dblCoverage", "boolMaxAltitude", "boolMinAltitude", "boolMaxSlope", "boolMinSlope",
        "dblMaxAltitudeValue", "dblMinAltitudeValue", "dblMaxSlopeValue", "dblMinSlopeValue",
        "dblMaxAltitudeEdge", "dblMinAltitudeEdge", "dblMaxSlopeEdge", "dblMinSlopeEdge", "dblBumpiness"};
    const QStringList snapshot = {"TID", "strFilename:255!", "strInfoText:1000"};
    const QStringList comments = {"TID", "intID+", "strTip:1000"};

    // The file's own column orders where they differ from the database's.
    const QStringList fileMain = {"TID", "strName", "intSurfaceSetTID", "strInfo", "strModelDir",
        "strVegetationDir", "strOverlayDir", "strFileDir", "strUrbanDir", "boolIsTextured3DS"};
    const QStringList fileSurfaceSet = {"TID", "strName", "strModelDir", "strVegetationDir", "strUrbanDir",
        "strOverlayDir"};
    const QStringList fileFractalLayer = {"TID", "intSurfaceID", "strSurfaceName", "intParentID",
        "lngPrimaryColor", "lngSecondaryColor", "dblRoughness", "dblSpecularity", "dblShininess", "dblEmission",
        "dblCoverage", "boolMaxAltitude", "boolMinAltitude", "boolMaxSlope", "boolMinSlope",
        "dblMaxAltitudeValue", "dblMinAltitudeValue", "dblMaxSlopeValue", "dblMinSlopeValue",
        "dblMaxAltitudeEdge", "dblMinAltitudeEdge", "dblMaxSlopeEdge", "dblMinSlopeEdge", "dblBumpiness"};
    QStringList fileLayer = Without(Plain(layer), {"boolShowLayer", "strImage", "intHitSize",
                                                    "dblModelWidthRatio"});
    fileLayer.last() = QStringLiteral("dbllarge");

    m_tables.push_back(MakeTable("tblMain", main, {primary}, fileMain));
    m_tables.push_back(MakeTable("tblSurfaceSet", surfaceSet, {primary}, fileSurfaceSet));
    m_tables.push_back(MakeTable("tblGrid", grid, {primary}, Without(Plain(grid), {"intPreviewMeshSize"})));
    m_tables.push_back(MakeTable("tblTerrainLayer", layer, {primary}, fileLayer));
    m_tables.push_back(MakeTable("tblTerrainLayerPolygon", polygon, {}, Plain(polygon)));
    m_tables.push_back(MakeTable("tblTerrainLayerPolygonVertex", vertex,
        {primary, {QStringLiteral("idxSecondary"), {QStringLiteral("TID"), QStringLiteral("intPolygonID")}}},
        Plain(vertex)));
    m_tables.push_back(MakeTable("tblTerrainLayerChloro", chloro, {}, Plain(chloro)));
    m_tables.push_back(MakeTable("tblVegetation", vegetation, {primary}, Plain(vegetation)));
    m_tables.push_back(MakeTable("tblAtmosphere", atmosphere, {}, Plain(atmosphere)));
    m_tables.push_back(MakeTable("tblCloud", cloud, {}, Plain(cloud)));
    m_tables.push_back(MakeTable("tblWater", water, {}, Plain(water)));
    m_tables.push_back(MakeTable("tblFractal", fractal, {}, Plain(fractal)));
    m_tables.push_back(MakeTable("tblFractalLayer", fractalLayer, {primary}, fileFractalLayer));
    m_tables.push_back(MakeTable("tblSnapshot", snapshot,
        {{QStringLiteral("idxPrimary"), {QStringLiteral("TID"), QStringLiteral("strFilename")}}}, {}));
    m_tables.push_back(MakeTable("tblComments", comments,
        {{QStringLiteral("idxPrimary"), {QStringLiteral("TID"), QStringLiteral("intID")}}}, {}));

    m_exportOrder = QStringList{"tblAtmosphere", "tblCloud", "tblFractal", "tblFractalLayer", "tblGrid",
        "tblMain", "tblSurfaceSet", "tblTerrainLayer", "tblTerrainLayerPolygon", "tblTerrainLayerChloro",
        "tblTerrainLayerPolygonVertex", "tblVegetation", "tblWater"};

    // Every file column must name a column of the table.
    for (const auto& t : m_tables)
        for (const QString& c : t.ExportColumns) t.Column(c);
}

const TTableDef* TCatalogue::FindTable(const QString& name) const
{
    for (const auto& t : m_tables)
        if (t.Name.compare(name, Qt::CaseInsensitive) == 0) return &t;
    return nullptr;
}

const TTableDef& TCatalogue::Table(const QString& name) const
{
    const TTableDef* t = FindTable(name);
    if (!t) throw EDatabaseError(QStringLiteral("Table '%1' is not part of the project database").arg(name));
    return *t;
}

const TCatalogue& Catalogue()
{
    static const TCatalogue catalogue;
    return catalogue;
}

QString ExportDeclaredType(const QString& columnName)
{
    TColumnType type;
    if (!TypeFromName(columnName, type))
        throw EDatabaseError(QStringLiteral("Column '%1' has no type prefix").arg(columnName));
    switch (type) {
    case TColumnType::Double: return QStringLiteral("numeric");
    case TColumnType::Text: return QStringLiteral("varchar(255)");
    case TColumnType::Blob: return QStringLiteral("blob");
    case TColumnType::DateTime: return QStringLiteral("datetime");
    default: return QStringLiteral("integer");
    }
}

QString ExportControlTableSql()
{
    return QStringLiteral("CREATE TABLE tblControl (intVersion integer not null default 0, "
                          "dteCreated datetime not null default CURRENT_TIMESTAMP );");
}

QString ExportCreateTableSql(const TTableDef& table)
{
    QStringList defs;
    for (const QString& c : table.ExportColumns) defs << c + ' ' + ExportDeclaredType(c);
    return QStringLiteral("CREATE TABLE ") + table.Name + QStringLiteral(" (") + defs.join(',') + ')';
}

} // namespace o4db
