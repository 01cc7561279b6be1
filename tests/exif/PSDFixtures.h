// Photoshop documents built byte by byte: image resources, the sections
// around them, and PSB's 8-byte layer section length.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "TestSupport.h"

namespace Tavo::Test {

inline Bytes PSDBigEndian(std::uint64_t Value, int Size) {
    Bytes Result;
    for (int Shift = 8 * (Size - 1); Shift >= 0; Shift -= 8)
        Result.push_back(static_cast<std::uint8_t>(Value >> Shift));
    return Result;
}

// A resource: signature, ID, the name as a Pascal string padded to even
// length, the data size and the data padded to even length.
inline Bytes PSDResource(int ID, const Bytes& Data, std::string_view Name = "", std::string_view Signature = "8BIM") {
    Bytes NameField = Concat({B({static_cast<int>(Name.size())}), B(Name)});
    if (NameField.size() % 2 != 0)
        NameField.push_back(0);
    Bytes Result = Concat({B(Signature), PSDBigEndian(static_cast<std::uint64_t>(ID), 2), NameField,
                           PSDBigEndian(Data.size(), 4), Data});
    if (Data.size() % 2 != 0)
        Result.push_back(0);
    return Result;
}

struct TPSDFixture {
    std::vector<Bytes> Resources;
    Bytes Layers;
    // Compression 0 (raw) and 3 channels of 2 x 2 pixels.
    Bytes ImageData = B({0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    int Version = 1;
    // Bytes after the last resource, inside the section.
    Bytes ResourceTail;
};

inline Bytes PSDResources(const TPSDFixture& Fixture) {
    Bytes All;
    for (const Bytes& Resource : Fixture.Resources)
        All.insert(All.end(), Resource.begin(), Resource.end());
    All.insert(All.end(), Fixture.ResourceTail.begin(), Fixture.ResourceTail.end());
    return All;
}

inline Bytes PSDFile(const TPSDFixture& Fixture) {
    const Bytes Resources = PSDResources(Fixture);
    const Bytes ColourModeData = B({0xC0, 0xC1});
    return Concat({B("8BPS"), PSDBigEndian(static_cast<std::uint64_t>(Fixture.Version), 2), Bytes(6, 0),
                   B({0, 3}), PSDBigEndian(2, 4), PSDBigEndian(2, 4), B({0, 8, 0, 3}),
                   PSDBigEndian(ColourModeData.size(), 4), ColourModeData, PSDBigEndian(Resources.size(), 4),
                   Resources, PSDBigEndian(Fixture.Layers.size(), Fixture.Version == 2 ? 8 : 4), Fixture.Layers,
                   Fixture.ImageData});
}

// A file with these resources, layer section, version and bytes after the
// last resource, and the fixture's image data.
inline Bytes PSDFile(std::vector<Bytes> Resources, Bytes Layers = {}, int Version = 1, Bytes ResourceTail = {}) {
    TPSDFixture Fixture;
    Fixture.Resources = std::move(Resources);
    Fixture.Layers = std::move(Layers);
    Fixture.Version = Version;
    Fixture.ResourceTail = std::move(ResourceTail);
    return PSDFile(Fixture);
}

} // namespace Tavo::Test
