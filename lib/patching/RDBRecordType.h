/*
 * Lists the resource types a patch may write, both as an enum and as a 54-entry array holding
 * every member in declaration order, and offers a constexpr membership test over that array.
 * RDBController::PutRaw uses the test to refuse any record type outside the list before the type
 * reaches a table name. The members fall into three families, each a shared base plus an offset;
 * within a family the offsets are not all in ascending order. A new type has to be added to both
 * the enum and the array, and the array's size raised to match, or IsRDBRecordType will not accept
 * it.
 */
#pragma once

#include <array>
#include <cstdint>

namespace twk {

// The resource types a resource-database patch may write; each names the client database's table
// "rdb_" + value. Values are a family base plus an offset.
enum class RDBRecordType : std::int32_t {
    RDBPlayfield = 1000000 + 1,
    LandControlMap = 1000000 + 8,
    Tilemap = 1000000 + 9,
    InfoObject = 1000000 + 10,
    KDTree = 1000000 + 13,
    PlayfieldDistrictInfo = 1000000 + 14,
    StateMachineData = 1000000 + 15,
    RDBItem = 1000000 + 20,
    PlayfieldWalls = 1000000 + 21,
    TileMaterial = 1000000 + 24,
    PlayfieldDynels = 1000000 + 26,
    // The name stands as used by the database tables' numbering.
    Unknown = 1000000 + 27,
    Unknown_28 = 1000000 + 28,
    PlayfieldAreaInfo = 1000000 + 29,
    Door = 1000000 + 30,
    Unknown1 = 1000000 + 31,
    EntityQualityList = 1000000 + 32,
    PerkMapEntry = 1000000 + 36,
    FactionRepNames = 1000000 + 37,
    NanoLines = 1000000 + 38,
    PlayfieldCityData = 1000000 + 39,
    HouseTemplate = 1000000 + 40,
    MetaData = 1000000 + 45,
    MeshMeta = 1000000 + 46,
    MeshMeta1 = 1000000 + 47,
    ProfessionDescription = 1000000 + 200,
    Unknown4 = 1000000 + 203,
    SkillTricklePerc = 1000000 + 204,
    // Declared before Unknown5 although its offset is larger; order here does not affect lookups.
    Unknown_208 = 1000000 + 208,
    Unknown5 = 1000000 + 206,
    Unknown6 = 1000000 + 209,
    Unknown7 = 1000000 + 210,

    // Second family: resources of the client's graphics data, sharing their own base.
    RDBMesh = 1010000 + 1,
    CatMesh = 1010000 + 2,
    CatAnim = 1010000 + 3,
    Texture = 1010000 + 4,
    GroundTexture2 = 1010000 + 6,
    Image = 1010000 + 8,
    Texture1 = 1010000 + 9,
    Texture2 = 1010000 + 11,
    VisualTile = 1010000 + 13,
    Texture3 = 1010000 + 16,
    Texture4 = 1010000 + 17,
    Texture5 = 1010000 + 19,
    Texture6 = 1010000 + 20,
    GroundTexture = 1010000 + 21,
    GroundTexture1 = 1010000 + 22,
    Texture7 = 1010000 + 23,
    Texture8 = 1010000 + 24,
    Species = 1010000 + 25,
    Mesh = 1010000 + 26,
    CatMesh2 = 1010000 + 27,

    // Third family, with only two members.
    RDBNano = 1040000 + 5,
    VisualData = 1040000 + 23,
};

// Every member, in declaration order.
inline constexpr std::array<RDBRecordType, 54> AllRDBRecordTypes = {
    RDBRecordType::RDBPlayfield,
    RDBRecordType::LandControlMap,
    RDBRecordType::Tilemap,
    RDBRecordType::InfoObject,
    RDBRecordType::KDTree,
    RDBRecordType::PlayfieldDistrictInfo,
    RDBRecordType::StateMachineData,
    RDBRecordType::RDBItem,
    RDBRecordType::PlayfieldWalls,
    RDBRecordType::TileMaterial,
    RDBRecordType::PlayfieldDynels,
    RDBRecordType::Unknown,
    RDBRecordType::Unknown_28,
    RDBRecordType::PlayfieldAreaInfo,
    RDBRecordType::Door,
    RDBRecordType::Unknown1,
    RDBRecordType::EntityQualityList,
    RDBRecordType::PerkMapEntry,
    RDBRecordType::FactionRepNames,
    RDBRecordType::NanoLines,
    RDBRecordType::PlayfieldCityData,
    RDBRecordType::HouseTemplate,
    RDBRecordType::MetaData,
    RDBRecordType::MeshMeta,
    RDBRecordType::MeshMeta1,
    RDBRecordType::ProfessionDescription,
    RDBRecordType::Unknown4,
    RDBRecordType::SkillTricklePerc,
    RDBRecordType::Unknown_208,
    RDBRecordType::Unknown5,
    RDBRecordType::Unknown6,
    RDBRecordType::Unknown7,
    RDBRecordType::RDBMesh,
    RDBRecordType::CatMesh,
    RDBRecordType::CatAnim,
    RDBRecordType::Texture,
    RDBRecordType::GroundTexture2,
    RDBRecordType::Image,
    RDBRecordType::Texture1,
    RDBRecordType::Texture2,
    RDBRecordType::VisualTile,
    RDBRecordType::Texture3,
    RDBRecordType::Texture4,
    RDBRecordType::Texture5,
    RDBRecordType::Texture6,
    RDBRecordType::GroundTexture,
    RDBRecordType::GroundTexture1,
    RDBRecordType::Texture7,
    RDBRecordType::Texture8,
    RDBRecordType::Species,
    RDBRecordType::Mesh,
    RDBRecordType::CatMesh2,
    RDBRecordType::RDBNano,
    RDBRecordType::VisualData,
};

// True when the value is one of the members.
constexpr bool IsRDBRecordType(std::int32_t value) {
    // A linear scan over all 54 entries: 1000000 + 1 returns true, while 1000000 + 2, which no
    // member uses, returns false.
    for (const RDBRecordType member : AllRDBRecordTypes) {
        if (static_cast<std::int32_t>(member) == value) {
            return true;
        }
    }
    return false;
}

} // namespace twk
