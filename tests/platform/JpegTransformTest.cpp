#include <cstdint>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "TurboJPEGFixtures.h"
#include "platform/JpegTransform.h"

using namespace Tavo::Platform;
using namespace Tavo::Test;

namespace {

constexpr TJPEGTurn AllTurns[] = {jtNone,      jtMirrorHorizontal, jtRotate180,  jtMirrorVertical,
                                  jtTranspose, jtRotate90,         jtTransverse, jtRotate270};

bool HasMarker(const Bytes& Data, std::uint8_t Marker) {
    for (std::size_t I = 0; I + 1 < Data.size(); ++I)
        if (Data[I] == 0xFF && Data[I + 1] == Marker)
            return true;
    return false;
}

} // namespace

TEST(JPEGLosslessTurn, EveryTurnMovesTheCoefficientsAsLibjpegTurboDoes) {
    const struct {
        int Width, Height;
        TSampling Sampling;
        bool Progressive;
    } Cases[] = {
        {64, 48, TSampling::Colour420, false}, {48, 32, TSampling::Colour422, false},
        {40, 24, TSampling::Colour444, false}, {24, 40, TSampling::Grey, false},
        {64, 32, TSampling::Colour420, true},  {53, 37, TSampling::Colour420, false},
        {35, 29, TSampling::Colour444, false}, {19, 13, TSampling::Grey, true},
        {50, 33, TSampling::Colour422, false},
    };
    for (const auto& Case : Cases)
        for (const TJPEGTurn Turn : AllTurns)
            for (const bool Trim : {false, true}) {
                SCOPED_TRACE(std::to_string(Case.Width) + "x" + std::to_string(Case.Height) + " sampling " +
                             std::to_string(static_cast<int>(Case.Sampling)) + " turn " +
                             std::to_string(Turn) + (Trim ? " trimmed" : ""));
                const Bytes Source = Encoded(Case.Width, Case.Height, Case.Sampling, Case.Progressive);
                ASSERT_FALSE(Source.empty());
                const TJPEGLosslessTurn Coefficients(Source);
                const Bytes Reference = TurnedByTurboJPEG(Source, Turn, Trim);
                if (!Trim && !Coefficients.IsPerfect(Turn)) {
                    EXPECT_TRUE(Reference.empty()) << "libjpeg-turbo calls the turn perfect";
                    EXPECT_THROW(Coefficients.Turn(Turn, Trim), EJPEGError);
                    continue;
                }
                ASSERT_FALSE(Reference.empty());
                // The reference holds exactly the coefficients we expect...
                EXPECT_EQ(Coefficients.TurnedCoefficientsProblem(Reference, Turn, Trim), "");
                // ...and so does our own file.
                const Bytes Turned = Coefficients.Turn(Turn, Trim);
                EXPECT_EQ(Coefficients.TurnedCoefficientsProblem(Turned, Turn, Trim), "");
                EXPECT_EQ(HasMarker(Turned, 0xC2), Case.Progressive) << "progressive stays progressive";
                EXPECT_FALSE(HasMarker(Turned, 0xE0)) << "no JFIF segment of its own";
            }
}

TEST(JPEGLosslessTurn, TrimmingDropsOnlyThePartialMCUsATurnMoves) {
    const Bytes Source = Encoded(53, 37, TSampling::Colour420, false); // MCUs of 16 x 16
    const TJPEGLosslessTurn Coefficients(Source);
    const struct {
        TJPEGTurn Turn;
        int Width, Height;
        bool Perfect;
    } Cases[] = {
        {jtNone, 53, 37, true},       {jtMirrorHorizontal, 48, 37, false}, {jtMirrorVertical, 53, 32, false},
        {jtRotate180, 48, 32, false}, {jtTranspose, 37, 53, true},         {jtRotate90, 32, 53, false},
        {jtRotate270, 37, 48, false}, {jtTransverse, 32, 48, false},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(std::to_string(Case.Turn));
        EXPECT_EQ(Coefficients.IsPerfect(Case.Turn), Case.Perfect);
        int Width = 0, Height = 0;
        Coefficients.TurnedSize(Case.Turn, true, Width, Height);
        EXPECT_EQ(Width, Case.Width);
        EXPECT_EQ(Height, Case.Height);
    }
}

TEST(JPEGLosslessTurn, AResultThatDiffersInOneCoefficientIsCaught) {
    const Bytes Source = Encoded(32, 32, TSampling::Colour444, false);
    const TJPEGLosslessTurn Coefficients(Source);
    // Mirrored where turned was asked: the blocks move, the signs differ.
    const Bytes Mirrored = Coefficients.Turn(jtMirrorHorizontal, false);
    EXPECT_NE(Coefficients.TurnedCoefficientsProblem(Mirrored, jtRotate180, false), "");
    EXPECT_NE(Coefficients.TurnedCoefficientsProblem(Mirrored, jtNone, false), "");
    const Bytes Other = Encoded(32, 32, TSampling::Colour444, false, 2);
    EXPECT_NE(Coefficients.TurnedCoefficientsProblem(Other, jtNone, false), "");
    EXPECT_NE(Coefficients.TurnedCoefficientsProblem(B({0xFF, 0xD8, 0xFF, 0xD9}), jtNone, false), "");
}

TEST(JPEGLosslessTurn, AHugeDeclaredFrameIsRefusedBeforeItsCoefficientsAreRead) {
    Bytes Source = Encoded(16, 16, TSampling::Colour420, false);
    for (std::size_t I = 0; I + 8 < Source.size(); ++I)
        if (Source[I] == 0xFF && Source[I + 1] == 0xC0) {
            Source[I + 5] = Source[I + 6] = Source[I + 7] = Source[I + 8] = 0xFF;
            break;
        }
    EXPECT_THROW(TJPEGLosslessTurn Coefficients(Source), EJPEGTooLarge);
    EXPECT_THROW(TJPEGLosslessTurn Coefficients(Encoded(16, 16, TSampling::Colour420, false), 100),
                 EJPEGTooLarge);
}

TEST(JPEGLosslessTurn, DataThatIsNoJPEGRaisesTheCodecError) {
    EXPECT_THROW(TJPEGLosslessTurn Coefficients(B({0xFF, 0xD8, 0xFF, 0xD9})), EJPEGError);
    EXPECT_THROW(TJPEGLosslessTurn Coefficients(B("not a picture")), EJPEGError);
}
