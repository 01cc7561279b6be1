// What the tests' JPEG XL encoders share: collecting an encoder's output.
#pragma once

#include <jxl/encode.h>

#include <cstddef>
#include <cstdint>

#include "TestSupport.h"

namespace Tavo::Test {

// Everything a closed encoder has left to write; empty when it fails.
inline Bytes EncoderOutput(JxlEncoder* Encoder) {
    Bytes Out(4096);
    std::uint8_t* Next = Out.data();
    std::size_t Left = Out.size();
    for (;;) {
        const JxlEncoderStatus Status = JxlEncoderProcessOutput(Encoder, &Next, &Left);
        if (Status == JXL_ENC_SUCCESS)
            break;
        if (Status != JXL_ENC_NEED_MORE_OUTPUT)
            return {};
        const std::size_t Used = static_cast<std::size_t>(Next - Out.data());
        Out.resize(Out.size() * 2);
        Next = Out.data() + Used;
        Left = Out.size() - Used;
    }
    Out.resize(static_cast<std::size_t>(Next - Out.data()));
    return Out;
}

} // namespace Tavo::Test
