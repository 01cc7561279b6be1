/*
 * Picks the PNG, WebP or JPEG XL reader by file signature and holds what the containers and their
 * writers share. A TReadContainer answers from its finished reading and does not go back to the
 * file. A TFilePlan gathers its pieces first and sends them out in one pass. The zlib helpers
 * build their whole result in memory, inflation under the caller's limit.
 */
#include "exif/Tavo.Exif.ReadOnlyContainer.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <limits>

#include "exif/Tavo.Exif.JXL.h"
#include "exif/Tavo.Exif.PNG.h"
#include "exif/Tavo.Exif.WebP.h"
#include "platform/SysUtils.h"

namespace Tavo::Exif {

namespace {

// Ends the inflate stream however inflation ends.
class TInflater {
public:
    TInflater() { FReady = inflateInit(&FStream) == Z_OK; }
    ~TInflater() {
        if (FReady)
            inflateEnd(&FStream);
    }
    // zlib's inflate state points back at its own z_stream, so a copy could not be used and would
    // end the same state twice.
    TInflater(const TInflater&) = delete;
    TInflater& operator=(const TInflater&) = delete;

    bool Ready() const { return FReady; }
    z_stream& Stream() { return FStream; }

private:
    // Zeroed fields make inflateInit use zlib's default allocators and see no input yet.
    z_stream FStream{};
    bool FReady = false;
};

} // namespace

std::vector<TContainerBlock> TReadContainer::Blocks() const {
    std::vector<TContainerBlock> Blocks;
    for (const TReadBlock& Block : FReading.Blocks)
        Blocks.push_back({Block.Kind, Block.Bytes});
    return Blocks;
}

// Carried pieces are views, so the source bytes must stay in place until this returns.
void TFilePlan::WriteTo(Platform::TStream& Out) const {
    for (const auto& Piece : FPieces) {
        if (const TByteView* Carried = std::get_if<TByteView>(&Piece))
            Out.WriteBuffer(Carried->Data(), Carried->Size());
        else if (const auto& Added = std::get<std::vector<std::uint8_t>>(Piece); !Added.empty())
            Out.WriteBuffer(Added.data(), static_cast<std::int64_t>(Added.size()));
    }
}

std::vector<std::uint8_t> Deflate(TByteView Data) {
    // Size goes in as the buffer's capacity and comes back as the length written.
    uLongf Size = compressBound(static_cast<uLong>(Data.Size()));
    std::vector<std::uint8_t> Out(Size);
    const int Result = compress2(Out.data(), &Size, Data.Data(), static_cast<uLong>(Data.Size()), Z_BEST_COMPRESSION);
    Platform::Assert(Result == Z_OK, "zlib deflates into its own bound");
    Out.resize(Size);
    return Out;
}

TContainerReading ReadContainerBlocks(TByteView File) {
    if (HasPNGSignature(File))
        return ReadPNG(File);
    if (HasWebPSignature(File))
        return ReadWebP(File);
    if (HasJXLSignature(File))
        return ReadJXL(File);
    return {};
}

// The output grows piece by piece as inflation produces it, so a small
// stream that claims a huge result allocates no more than Limit.
bool InflateBounded(TByteView Compressed, std::int64_t Limit, std::vector<std::uint8_t>& Out) {
    // After a false return Out may hold the pieces inflated so far.
    Out.clear();
    // zlib counts its input in 32 bits.
    if (Compressed.Size() > static_cast<std::int64_t>(std::numeric_limits<uInt>::max()))
        return false;
    TInflater Inflater;
    if (!Inflater.Ready())
        return false;
    z_stream& Stream = Inflater.Stream();
    Stream.next_in = const_cast<Bytef*>(Compressed.Data());
    Stream.avail_in = static_cast<uInt>(Compressed.Size());
    std::array<std::uint8_t, 64 * 1024> Piece{};
    for (;;) {
        Stream.next_out = Piece.data();
        Stream.avail_out = static_cast<uInt>(Piece.size());
        const int Result = inflate(&Stream, Z_NO_FLUSH);
        const std::size_t Produced = Piece.size() - Stream.avail_out;
        // Checked before the piece is added: with Limit 100000, a piece of 65536 and one of 34464
        // pass, one byte more fails.
        if (static_cast<std::int64_t>(Out.size() + Produced) > Limit)
            return false;
        Out.insert(Out.end(), Piece.begin(), Piece.begin() + static_cast<std::ptrdiff_t>(Produced));
        // Input left after the stream's end is ignored.
        if (Result == Z_STREAM_END)
            return true;
        // Input that ends before the stream does, or data that is not zlib.
        if (Result != Z_OK || (Produced == 0 && Stream.avail_in == 0))
            return false;
    }
}

} // namespace Tavo::Exif
