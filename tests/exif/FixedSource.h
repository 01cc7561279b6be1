// A metadata source that saves fixed bytes, for handing writers payloads
// built in a test.
#pragma once

#include <cstdint>
#include <utility>

#include "TestSupport.h"
#include "exif/Tavo.Exif.BaseUtils.Blocks.h"

namespace Tavo::Test {

// Saves its bytes as they are and is empty without them.
class TFixedSource : public Exif::IStreamPersistEx {
public:
    explicit TFixedSource(Bytes Data = {}) : FData(std::move(Data)) {}
    void LoadFromStream(Platform::TStream&) override {}
    void SaveToStream(Platform::TStream& Stream) override {
        Stream.WriteBuffer(FData.data(), static_cast<std::int64_t>(FData.size()));
    }
    bool GetEmpty() override { return FData.empty(); }

private:
    Bytes FData;
};

} // namespace Tavo::Test
