// IPTC data in image files: reading it from JPEG, Photoshop and TIFF streams,
// and writing a JPEG copy whose Photoshop APP13 segment carries it.
#include <vector>

#include "exif/Tavo.Exif.BaseUtils.MPF.h"
#include "exif/Tavo.Exif.BaseUtils.h"
#include "exif/Tavo.Exif.IPTC.h"
#include "exif/Tavo.Exif.StreamHelper.h"
#include "exif/Tavo.Exif.TagIDs.h"
#include "exif/Tavo.Exif.TiffUtils.h"

namespace Tavo::Exif {

using Platform::soBeginning;

namespace {

// Loads the first resource block that holds IIM datasets; false when none does.
bool LoadFirstIPTCBlock(TIPTCData& IPTC, IAdobeResBlockEnumerator& Blocks) {
    for (const IAdobeResBlockPtr& Block : Blocks) {
        if (Block->IsIPTCBlock(true)) {
            TCustomMemoryStream& Data = Block->GetData();
            Data.SetPosition(0);
            IPTC.LoadFromStream(Data);
            return true;
        }
    }
    return false;
}

bool LoadFromJPEG(TIPTCData& IPTC, TStream& Stream) {
    auto Parser = ParseJPEGHeader(Stream, TJPEGMarkers{jmApp13});
    for (const IFoundJPEGSegmentPtr& Segment : *Parser) {
        // The enumerator of a segment that is not an Adobe APP13 yields nothing.
        IAdobeResBlockEnumeratorPtr Blocks = Segment->GetEnumerator();
        if (LoadFirstIPTCBlock(IPTC, *Blocks))
            return true;
    }
    return false;
}

bool LoadFromPSD(TIPTCData& IPTC, TStream& Stream) {
    TPSDInfo Info;
    IAdobeResBlockParserPtr Parser = ParsePSDHeader(Stream, Info);
    return LoadFirstIPTCBlock(IPTC, *Parser);
}

bool LoadFromTiff(TIPTCData& IPTC, TStream& Stream) {
    ITiffParserPtr Parser = ParseTiff(Stream);
    for (const IFoundTiffDirectoryPtr& Directory : Parser->GetEnumerator()) {
        // Only the first directory describes the main image.
        ITiffTagPtr Tag;
        if (!Directory->FindTag(TagIDs::ttIPTC, Tag))
            return false;
        TCustomMemoryStream& Data = Tag->GetData();
        Data.SetPosition(0);
        IPTC.LoadFromStream(Data);
        return true;
    }
    return false;
}

// Copies the bytes [From, To) of Source to Dest.
void CopyRange(TStream& Source, std::int64_t From, std::int64_t To, TStream& Dest) {
    if (To <= From)
        return;
    Source.SetPosition(From);
    Dest.CopyFrom(Source, To - From);
}

std::vector<IFoundJPEGSegmentPtr> AdobeApp13Segments(TStream& Stream) {
    std::vector<IFoundJPEGSegmentPtr> Result;
    auto Parser = ParseJPEGHeader(Stream, TJPEGMarkers{jmApp13});
    for (const IFoundJPEGSegmentPtr& Segment : *Parser)
        if (Segment->IsAdobeApp13())
            Result.push_back(Segment);
    return Result;
}

// Where a new APP13 segment goes in a file that has none: after the leading
// APP0 (JFIF) and APP1 (Exif, XMP) segments. -1 when no other segment follows.
std::int64_t InsertionPointForApp13(TStream& Stream) {
    auto Parser = ParseJPEGHeader(Stream, AnyJPEGMarker - TJPEGMarkers{jmApp0, jmApp1});
    for (const IFoundJPEGSegmentPtr& Segment : *Parser)
        return Segment->GetOffset();
    return -1;
}

} // namespace

bool TIPTCData::LoadFromGraphic(TStream& Stream) {
    TTiffByteOrder ByteOrder = boLittleEndian;
    bool Loaded = false;
    bool Recognised = true;
    if (HasJPEGHeader(Stream))
        Loaded = LoadFromJPEG(*this, Stream);
    else if (HasPSDHeader(Stream))
        Loaded = LoadFromPSD(*this, Stream);
    else if (HasTiffHeader(Stream, ByteOrder))
        Loaded = LoadFromTiff(*this, Stream);
    else
        Recognised = false;
    if (!Loaded)
        Clear();
    return Recognised;
}

void TIPTCData::SaveToJPEG(TStream& InStream, TStream& OutStream) {
    Platform::TMemoryStream Copy;
    WriteFollowingMPIndex(InMemory(InStream, Copy), OutStream,
                          [this](Platform::TCustomMemoryStream& From, TStream& To) { WriteSegments(From, To); });
}

void TIPTCData::WriteSegments(TStream& InStream, TStream& OutStream) {
    // An empty object counts as already written: it adds no segment of its own.
    bool Written = Empty();
    const std::int64_t StartPos = InStream.Position();
    std::int64_t LastPos = StartPos;
    const std::vector<IFoundJPEGSegmentPtr> OldSegments = AdobeApp13Segments(InStream);

    for (const IFoundJPEGSegmentPtr& Segment : OldSegments) {
        std::vector<IAdobeResBlockPtr> Blocks;
        if (!Written) {
            Blocks.push_back(CreateAdobeBlock(AdobeIPTCResourceID, this));
            Written = true;
        }
        IAdobeResBlockEnumeratorPtr OldBlocks = Segment->GetEnumerator();
        for (const IAdobeResBlockPtr& Block : *OldBlocks)
            if (!Block->IsIPTCBlock(true))
                Blocks.push_back(Block);
        CopyRange(InStream, LastPos, Segment->GetOffset(), OutStream);
        WriteJPEGSegment(OutStream, *CreateAdobeApp13Segment(Blocks));
        LastPos = Segment->GetOffset() + Segment->GetTotalSize();
    }

    if (!Written) {
        InStream.SetPosition(StartPos);
        const std::int64_t InsertAt = InsertionPointForApp13(InStream);
        if (InsertAt >= 0) {
            CopyRange(InStream, LastPos, InsertAt, OutStream);
            WriteJPEGSegment(OutStream,
                             *CreateAdobeApp13Segment({CreateAdobeBlock(AdobeIPTCResourceID, this)}));
            LastPos = InsertAt;
        }
    }

    InStream.SetPosition(LastPos);
    const std::int64_t Rest = InStream.Size() - LastPos;
    if (Rest > 0)
        OutStream.CopyFrom(InStream, Rest);
}

} // namespace Tavo::Exif
