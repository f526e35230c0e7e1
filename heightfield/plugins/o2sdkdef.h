#pragma once
// Plugin SDK: the records and the callback table shared by the height-field
// editor and its plugin libraries ("plugin/*.qpl"). Plain C++ without Qt, so a
// plugin needs nothing but this header. All records are packed; integers are
// 32-bit little-endian, Booleans one byte (0 false, any other byte true),
// strings NUL-terminated fixed arrays. Records without pointers keep the
// layouts of the 32-bit interface byte for byte.
#include <cstddef>
#include <cstdint>

extern "C" {

typedef uint8_t TPluginBool; // the host writes 255 for true; callback results are 0 or 1

#pragma pack(push, 1)

struct TPluginParameters {
    int32_t Columns;
    int32_t Rows;
    double SpacingX;
    double SpacingY;
    double MaxHeight;
    double MinHeight;
    double VerticalScale;
    double GeoRefTopLeftX;
    double GeoRefTopLeftY;
    double GeoRefBottomRightX;
    double GeoRefBottomRightY;
    int32_t LayerCount; // terrain layers the editor lists
    int32_t Reserved[4];
    char ProgramFolder[256];  // without closing separator
    char ProgramFolder2[256]; // the same again
};

struct TPluginColor {
    float R, G, B, A; // R, G, B 0..255; A 1.0
};

struct TPluginVegEntry {
    int32_t PlantID;
    double Size;
    double Density;
    uint8_t Unused[64];
};

struct TTerrainLayerInfo {
    int32_t LayerID;
    TPluginBool OverrideDefaultColor;
    TPluginBool OverrideDefaultSurface;
    TPluginBool DrawVegetation;
    char LayerName[256];
    TPluginBool DrawTexture;
    int32_t One; // written as 1
    TPluginColor PrimaryColor;
    TPluginColor SecondaryColor;
    double Bumpiness;
    double Specularity;
    int32_t Shininess;
    double Emission;
    uint8_t Unused1[436];
    int32_t VegCount; // written as 4
    TPluginVegEntry Veg[4];
    char ModelSourceFile[256];
    double LineWidth;
    double ModelDefaultSize;
    double ModelDefaultRotation;
    TPluginColor LandscapeColor;
    TPluginBool PolygonLineOnly;
    TPluginBool DrawModel;
    TPluginBool DrawUrban;
    int32_t UrbanPlanID;
    int32_t LayerType;
};

struct TPluginVertex {
    float X; // georeference units
    float Y;
};

// Holds a pointer, so on 64-bit it is 24 bytes (the pointer at 16 is 8 bytes wide).
struct TPolygonRecord {
    int32_t ObjectID;
    int32_t Reserved;
    int32_t LayerID;
    int32_t Count; // supplied (add), stored (info) or capacity (coordinates)
    TPluginVertex* Vertices; // owned by the plugin
};

struct TModelRecord {
    int32_t ObjectID;
    int32_t Reserved;
    int32_t LayerID;
    float X;
    float Y;
    float Size;
    float Rotation;
};

struct TActorRecord {
    int32_t VegetationID;
    char Name[256];
    char NearTreeLS[256];
    char MidFarTreeBitmap[256];
    char MidFarTreeBitmap2[256]; // filled by the host, never read
};

#pragma pack(pop)

// Every callback is a C function called as Code(Data, arguments...).
typedef void (*TPluginGetParametersProc)(void* Data, TPluginParameters* P);
typedef void (*TPluginSetParametersProc)(void* Data, const TPluginParameters* P);
typedef void (*TPluginReserved1Proc)(void* Data, int32_t A);
typedef int32_t (*TPluginReserved1IntProc)(void* Data, int32_t A);
typedef int32_t (*TPluginReserved2IntProc)(void* Data, int32_t A, int32_t B);
typedef void (*TPluginReserved3Proc)(void* Data, int32_t A, int32_t B, int32_t C);
typedef TPluginBool (*TPluginCreateNewGridProc)(void* Data, int32_t Columns, int32_t Rows, float SpacingX,
                                                float SpacingY);
typedef double (*TPluginGetPointHeightProc)(void* Data, int32_t X, int32_t Y);
typedef void (*TPluginSetPointHeightProc)(void* Data, int32_t X, int32_t Y, double Height);
typedef TPluginBool (*TPluginHeightFieldProc)(void* Data, int32_t Count, float* Buffer);
typedef TPluginBool (*TPluginGetLayerProc)(void* Data, int32_t LayerID, TTerrainLayerInfo* L);
typedef TPluginBool (*TPluginSetLayerProc)(void* Data, int32_t LayerID, const TTerrainLayerInfo* L);
typedef int32_t (*TPluginCreateLayerProc)(void* Data, const TTerrainLayerInfo* L);
typedef TPluginBool (*TPluginGetActorProc)(void* Data, int32_t VegetationID, TActorRecord* A);
typedef TPluginBool (*TPluginSetActorProc)(void* Data, int32_t VegetationID, const TActorRecord* A);
typedef int32_t (*TPluginCreateActorProc)(void* Data, const TActorRecord* A);
typedef TPluginBool (*TPluginLayerProc)(void* Data, int32_t LayerID);
typedef TPluginBool (*TPluginGetPolygonProc)(void* Data, int32_t PolygonID, TPolygonRecord* R);
typedef TPluginBool (*TPluginAddPolygonProc)(void* Data, TPolygonRecord* R);
typedef TPluginBool (*TPluginGetModelProc)(void* Data, int32_t PolygonID, TModelRecord* M);
typedef TPluginBool (*TPluginAddModelProc)(void* Data, TModelRecord* M);
typedef void (*TPluginUpdateChildrenProc)(void* Data);

} // extern "C"

template <typename F>
struct TPluginMethod {
    F Code;
    void* Data; // the editor
};

#pragma pack(push, 1)
// 32 slots of {Code, Data}; 256 bytes on 32-bit, 512 on 64-bit (two 8-byte pointers a slot).
struct TPluginCallbacks {
    TPluginMethod<TPluginGetParametersProc> PluginGetParameters;       // 1
    TPluginMethod<TPluginSetParametersProc> PluginSetParameters;       // 2
    TPluginMethod<TPluginReserved1Proc> PluginReserved3;               // 3
    TPluginMethod<TPluginReserved1Proc> PluginReserved4;               // 4
    TPluginMethod<TPluginCreateNewGridProc> PluginCreateNewGrid;       // 5
    TPluginMethod<TPluginGetPointHeightProc> PluginGetPointHeight;     // 6
    TPluginMethod<TPluginSetPointHeightProc> PluginSetPointHeight;     // 7
    TPluginMethod<TPluginReserved2IntProc> PluginReserved8;            // 8
    TPluginMethod<TPluginReserved3Proc> PluginReserved9;               // 9
    TPluginMethod<TPluginHeightFieldProc> PluginGetHeightField;        // 10
    TPluginMethod<TPluginHeightFieldProc> PluginSetHeightField;        // 11
    TPluginMethod<TPluginGetLayerProc> PluginGetTerrainLayerInfo;      // 12
    TPluginMethod<TPluginSetLayerProc> PluginSetTerrainLayerInfo;      // 13
    TPluginMethod<TPluginCreateLayerProc> PluginCreateNewTerrainLayer; // 14
    TPluginMethod<TPluginGetActorProc> PluginGetActorInfo;             // 15
    TPluginMethod<TPluginSetActorProc> PluginSetActorInfo;             // 16
    TPluginMethod<TPluginCreateActorProc> PluginCreateNewActor;        // 17
    TPluginMethod<TPluginReserved2IntProc> PluginReserved18;           // 18
    TPluginMethod<TPluginReserved2IntProc> PluginReserved19;           // 19
    TPluginMethod<TPluginReserved1IntProc> PluginReserved20;           // 20
    TPluginMethod<TPluginLayerProc> PluginDeleteAllPolygons;           // 21
    TPluginMethod<TPluginLayerProc> PluginDeleteAllLines;              // 22
    TPluginMethod<TPluginLayerProc> PluginDeleteAllModels;             // 23
    TPluginMethod<TPluginGetPolygonProc> PluginGetPolygonInfo;         // 24
    TPluginMethod<TPluginGetPolygonProc> PluginGetPolygonCoordinates;  // 25
    TPluginMethod<TPluginAddPolygonProc> PluginAddPolygon;             // 26
    TPluginMethod<TPluginGetPolygonProc> PluginGetLineInfo;            // 27
    TPluginMethod<TPluginGetPolygonProc> PluginGetLineCoordinates;     // 28
    TPluginMethod<TPluginAddPolygonProc> PluginAddLine;                // 29
    TPluginMethod<TPluginGetModelProc> PluginGetModelInfo;             // 30
    TPluginMethod<TPluginAddModelProc> PluginAddModel;                 // 31
    TPluginMethod<TPluginUpdateChildrenProc> PluginUpdateChildren;     // 32
};
#pragma pack(pop)

// Calls a slot: O2Call(table.PluginAddLine, &record).
template <typename F, typename... A>
auto O2Call(const TPluginMethod<F>& slot, A... args) {
    return slot.Code(slot.Data, args...);
}

extern "C" {
// The three exports of every plugin library, looked up by name.
typedef void (*TDescribePluginProc)(char* Name /* 80 bytes */, int32_t* Version);
typedef const TPluginCallbacks* (*TInitPluginProc)(const TPluginCallbacks* Table);
typedef int32_t (*TRunPluginProc)(void);
}

inline constexpr int32_t PluginNameSize = 80;
inline constexpr int32_t PluginInterfaceVersion = 2;

static_assert(sizeof(TPluginParameters) == 612);
static_assert(offsetof(TPluginParameters, LayerCount) == 80);
static_assert(offsetof(TPluginParameters, ProgramFolder) == 100);
static_assert(offsetof(TPluginParameters, ProgramFolder2) == 356);
static_assert(sizeof(TPluginColor) == 16);
static_assert(sizeof(TPluginVegEntry) == 84);
static_assert(offsetof(TTerrainLayerInfo, LayerName) == 7);
static_assert(offsetof(TTerrainLayerInfo, DrawTexture) == 263);
static_assert(offsetof(TTerrainLayerInfo, PrimaryColor) == 268);
static_assert(offsetof(TTerrainLayerInfo, SecondaryColor) == 284);
static_assert(offsetof(TTerrainLayerInfo, Bumpiness) == 300);
static_assert(offsetof(TTerrainLayerInfo, Shininess) == 316);
static_assert(offsetof(TTerrainLayerInfo, Emission) == 320);
static_assert(offsetof(TTerrainLayerInfo, VegCount) == 764);
static_assert(offsetof(TTerrainLayerInfo, Veg) == 768);
static_assert(offsetof(TTerrainLayerInfo, ModelSourceFile) == 1104);
static_assert(offsetof(TTerrainLayerInfo, LineWidth) == 1360);
static_assert(offsetof(TTerrainLayerInfo, LandscapeColor) == 1384);
static_assert(offsetof(TTerrainLayerInfo, PolygonLineOnly) == 1400);
static_assert(offsetof(TTerrainLayerInfo, UrbanPlanID) == 1403);
static_assert(offsetof(TTerrainLayerInfo, LayerType) == 1407);
static_assert(sizeof(TTerrainLayerInfo) == 1411);
static_assert(sizeof(TPluginVertex) == 8);
static_assert(offsetof(TPolygonRecord, Vertices) == 16);
static_assert(sizeof(TPolygonRecord) == 16 + sizeof(void*));
static_assert(sizeof(TModelRecord) == 28);
static_assert(sizeof(TActorRecord) == 1028);
static_assert(offsetof(TActorRecord, MidFarTreeBitmap2) == 772);
static_assert(sizeof(TPluginCallbacks) == 32 * 2 * sizeof(void*));
static_assert(sizeof(void*) != 8 || sizeof(TPluginCallbacks) == 512);
static_assert(sizeof(void*) != 8 || sizeof(TPolygonRecord) == 24);
