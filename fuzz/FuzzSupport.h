// Shared pieces of the fuzz targets: streams over the fuzzer's bytes, a guard
// that accepts the library's documented errors and nothing else, and a sink
// that makes the compiler keep every byte a target reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "exif/Tavo.Exif.BaseUtils.Blocks.h"
#include "platform/Streams.h"
#include "platform/SysUtils.h"

namespace Tavo::Fuzz {

using Platform::TSeekOrigin;
using Platform::TStream;

// A read-only stream over the input that is not a memory stream, so that the
// readers take the paths they use for files.
class TPlainInputStream : public TStream {
public:
    TPlainInputStream(const std::uint8_t* Data, std::size_t Size)
        : FData(Data), FSize(static_cast<std::int64_t>(Size)) {}

    std::int64_t Read(void* Buffer, std::int64_t Count) override {
        if (Count <= 0 || FPosition >= FSize)
            return 0;
        const std::int64_t Piece = Count < FSize - FPosition ? Count : FSize - FPosition;
        std::memcpy(Buffer, FData + FPosition, static_cast<std::size_t>(Piece));
        FPosition += Piece;
        return Piece;
    }
    std::int64_t Write(const void*, std::int64_t) override { return 0; }
    std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override {
        const std::int64_t Base =
            Origin == Platform::soBeginning ? 0 : (Origin == Platform::soCurrent ? FPosition : FSize);
        FPosition = Base + Offset < 0 ? 0 : Base + Offset;
        return FPosition;
    }

private:
    const std::uint8_t* FData;
    std::int64_t FSize;
    std::int64_t FPosition = 0;
};

// Runs Body and swallows the errors bad input is documented to raise. A
// failed assertion is a fault of the library, never of the input, and
// std::bad_alloc means a reader trusted a length: both end the run, as does
// anything that is not one of our exceptions.
template <class F> void Guarded(F&& Body) {
    try {
        Body();
    } catch (const Platform::EAssertionFailed& E) {
        std::fprintf(stderr, "assertion failed on fuzz input: %s\n", E.what());
        std::abort();
    } catch (const Platform::Exception&) {
        // Rejected input: the documented outcome.
    }
}

// Folds bytes into a value the optimiser cannot drop, so every byte handed
// out by a reader is actually read (and checked by AddressSanitizer).
inline volatile std::uint8_t TouchSink = 0;

inline void Touch(const void* Data, std::int64_t Size) {
    std::uint8_t Sum = 0;
    const auto* Bytes = static_cast<const std::uint8_t*>(Data);
    for (std::int64_t I = 0; I < Size; ++I)
        Sum = static_cast<std::uint8_t>(Sum + Bytes[I]);
    TouchSink = Sum;
}

inline void Touch(Platform::TCustomMemoryStream& Stream) {
    Touch(Stream.Memory(), Stream.Size());
}

// Stops the run when a property that must hold on any input does not.
inline void Require(bool Condition, const char* What) {
    if (!Condition) {
        std::fprintf(stderr, "fuzz check failed: %s\n", What);
        std::abort();
    }
}

} // namespace Tavo::Fuzz
