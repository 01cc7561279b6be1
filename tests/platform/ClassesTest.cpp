/*
 * Checks that components write their declared properties to a stream and read them back, and that
 * ownership and assignment behave. A TOuter owns a named TInner, so streaming the outer component
 * also carries the binary payload of the inner one. The streaming tests fill a memory stream, go
 * back to position 0 and read into a second component.
 */
#include <gtest/gtest.h>

#include "platform/Classes.h"
#include "platform/Streams.h"
#include "platform/SysUtils.h"

using namespace Tavo::Platform;

namespace {

class TInner : public TComponent {
public:
    using TComponent::TComponent;
    std::string Payload;
    void DefineProperties(TFiler& Filer) override {
        Filer.DefineBinaryProperty(
            "Data",
            [this](TStream& S) {
                // The string needs its final size before the read, because ReadBuffer fills bytes
                // that must already exist.
                Payload.resize(static_cast<std::size_t>(S.Size()));
                S.ReadBuffer(Payload.data(), S.Size());
            },
            [this](TStream& S) { S.WriteBuffer(Payload.data(), static_cast<std::int64_t>(Payload.size())); },
            !Payload.empty());
    }
};

class TOuter : public TComponent {
public:
    explicit TOuter(TComponent* Owner = nullptr) : TComponent(Owner) {
        // InsertOwned takes over the object; Inner is a plain pointer for access and must not be
        // deleted.
        Inner = InsertOwned(std::make_unique<TInner>(this));
        Inner->SetName("Inner");
        Inner->SetSubComponent(true);
    }
    bool Flag = true;
    TInner* Inner;
    void DefineProperties(TFiler& Filer) override {
        Filer.DefineBoolean(
            "Flag", [this] { return Flag; }, [this](bool V) { Flag = V; }, true);
    }
};

} // namespace

TEST(ComponentStreaming, RoundTripsOptionsAndSubComponentData) {
    TOuter Source;
    Source.Flag = false;
    Source.Inner->Payload = "abc";
    TMemoryStream Stream;
    WriteComponentProperties(Stream, Source);

    TOuter Dest;
    Stream.SetPosition(0);
    ReadComponentProperties(Stream, Dest);
    EXPECT_FALSE(Dest.Flag);
    EXPECT_EQ(Dest.Inner->Payload, "abc");
}

TEST(ComponentStreaming, DefaultsAreNotStoredAndDamagedLengthsAreRefused) {
    TOuter Source;
    TMemoryStream Stream;
    WriteComponentProperties(Stream, Source);
    EXPECT_EQ(Stream.Size(), 8) << "only the terminating empty name";

    TMemoryStream Damaged;
    // Taken as a little-endian 64-bit length this is the largest signed value, while the stream
    // holds just these 8 bytes.
    const std::uint8_t Huge[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F};
    Damaged.WriteBuffer(Huge, 8);
    Damaged.SetPosition(0);
    TOuter Dest;
    EXPECT_THROW(ReadComponentProperties(Damaged, Dest), EReadError);
}

TEST(Persistent, UnsupportedAssignNamesBothClasses) {
    TOuter A;
    TStringList List;
    try {
        List.Assign(&A);
        FAIL() << "no exception";
    } catch (const EConvertError& E) {
        EXPECT_EQ(E.Message(), "Cannot assign a TOuter to a TStringList");
    }
}

TEST(Component, OwnerFreesOwnedChildrenAndForgetsFreedOnes) {
    TOuter Owner;
    EXPECT_EQ(Owner.ComponentCount(), 1u);
    {
        // Temporary registers with Owner when built and leaves it when the block ends, so the
        // count goes 1, 2, 1.
        TComponent Temporary(&Owner);
        EXPECT_EQ(Owner.ComponentCount(), 2u);
    }
    EXPECT_EQ(Owner.ComponentCount(), 1u);
}
