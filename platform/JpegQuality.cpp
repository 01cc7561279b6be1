#include "platform/JpegQuality.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "platform/JpegCodec.h"

namespace Tavo::Platform {

namespace {

using TTable = std::array<int, DCTSIZE2>;

// ITU T.81, Tables K.1 and K.2, in natural (row by row) order.
constexpr TTable LuminanceTable = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,  //
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,  //
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,  //
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr TTable ChrominanceTable = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,  //
    24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,  //
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,  //
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// The IJG quality scaling (a percentage of the example table), with every
// entry kept within 1..255 as baseline files need.
int ScaledEntry(int Entry, int Quality) {
    const int Percent = Quality < 50 ? 5000 / Quality : 200 - 2 * Quality;
    const int Value = (Entry * Percent + 50) / 100;
    return Value < 1 ? 1 : (Value > 255 ? 255 : Value);
}

std::int64_t Distance(const JQUANT_TBL& Table, const TTable& Example, int Quality) {
    std::int64_t Sum = 0;
    for (int I = 0; I < DCTSIZE2; ++I)
        Sum += std::abs(int{Table.quantval[I]} - ScaledEntry(Example[I], Quality));
    return Sum;
}

} // namespace

TJPEGQualityEstimate EstimateJPEGQuality(std::span<const std::uint8_t> Jpeg) {
    JpegCodec::TDecompressor Codec(Jpeg);
    JpegCodec::ReadFrameHeader(Codec);
    const jpeg_decompress_struct& Info = Codec.Info();
    // The tables of the first component and of the second, when it has one
    // of its own (a colour picture); the table numbers were checked with the
    // frame header.
    const JQUANT_TBL* Luminance = Info.quant_tbl_ptrs[Info.comp_info[0].quant_tbl_no];
    const JQUANT_TBL* Chrominance =
        Info.num_components > 1 ? Info.quant_tbl_ptrs[Info.comp_info[1].quant_tbl_no] : nullptr;
    if (Luminance == nullptr)
        throw EJPEGError(std::string(SNoQuantizationTable));
    if (Chrominance == Luminance)
        Chrominance = nullptr;
    TJPEGQualityEstimate Best;
    std::int64_t BestDistance = std::numeric_limits<std::int64_t>::max();
    for (int Quality = 1; Quality <= 100; ++Quality) {
        std::int64_t Sum = Distance(*Luminance, LuminanceTable, Quality);
        if (Chrominance != nullptr)
            Sum += Distance(*Chrominance, ChrominanceTable, Quality);
        if (Sum <= BestDistance) {
            BestDistance = Sum;
            Best.Quality = Quality;
        }
    }
    Best.Exact = BestDistance == 0;
    return Best;
}

} // namespace Tavo::Platform
