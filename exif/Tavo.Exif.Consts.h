// Fixed message texts and signatures of the library.
#pragma once

#include "platform/Export.h"
// Supplies the wording of the library's errors and notes, and the byte strings that mark file and
// segment types, as string views fixed at compile time. Texts holding conversions such as %s, %d
// or %.2x are templates filled by position, so the order and type of the conversions must agree
// with the arguments wherever a text is formatted. Texts without conversions can be thrown as they
// stand, as SUnknownContainer is. Signatures are matched against raw file bytes, so their lengths,
// embedded zeros included, matter as much as their characters.
TAVO_API_BEGIN

#include <string_view>

namespace Tavo::Exif {

inline constexpr std::string_view SStreamIsReadOnly = "Stream is read-only";
inline constexpr std::string_view SInvalidJPEGHeader = "JPEG header is not valid";
inline constexpr std::string_view SInvalidPSDHeader = "Photoshop (PSD) file header is not valid";
// Raised for bytes that are none of the containers SniffContainer knows.
inline constexpr std::string_view SUnknownContainer = "not a file of a known container format";
// Photoshop file structure (what ReadPSDLayout finds, and why a file is not written).
inline constexpr std::string_view SPSDHeadCutShort = "the Photoshop file ends inside its header";
inline constexpr std::string_view SPSDLengthCutShort = "the Photoshop file ends inside the length of its %s";
// Takes the section's name, its offset, the length it states and the bytes left, in that order. A
// length of 500 with 120 bytes left is an overrun; a length equal to the rest is not.
inline constexpr std::string_view SPSDSectionOverrun =
    "the Photoshop %s at offset %d has length %d, more than the %d bytes left in the file";
// The bound here is the image resources section, not the file: a resource can overrun it although
// the file goes on behind it.
inline constexpr std::string_view SPSDResourceOverrun =
    "the Photoshop image resource at offset %d runs past the end of the image resources";
// The reason follows a colon, so it has to read as a lower-case phrase without a full stop, as the
// structure texts above do.
inline constexpr std::string_view SPSDNotWritten = "the Photoshop file cannot be written: %s";
// A 4-byte length field ends at 4294967295; one byte more would wrap to 0 and send a reader to the
// wrong place.
inline constexpr std::string_view SPSDTooLarge =
    "the Photoshop %s would be %d bytes long, more than its length field can hold";
// HEIF structure (ISO base media file format boxes and items).
inline constexpr std::string_view SHEIFBoxOverrun =
    "HEIF box '%s' at offset %d has size %d, more than the %d bytes left in its container";
// Unlike an overrun, the box may fit its container here and still be too short for the fields its
// type requires.
inline constexpr std::string_view SHEIFBoxCutShort = "HEIF box '%s' at offset %d ends before its fields";
// The version of a box decides which fields it has and how wide they are, so an unknown version
// cannot be read as if it were a known one.
inline constexpr std::string_view SHEIFBoxVersion = "HEIF box '%s' at offset %d has version %d, which is not read";
inline constexpr std::string_view SHEIFBoxTwice = "HEIF box '%s' appears twice in its container (offset %d)";
// In 'iloc' these sizes say how many bytes each offset or length takes. Size 0 is valid: the field
// is then absent and its value counts as 0.
inline constexpr std::string_view SHEIFFieldSize =
    "HEIF box 'iloc' at offset %d gives a field size of %d bytes (0, 4 or 8 expected)";
// The box size bounds the count, since each entry takes some bytes: 1000 entries of 2 bytes need
// 2000 and cannot lie in 600.
inline constexpr std::string_view SHEIFCountTooLarge =
    "HEIF box '%s' at offset %d counts %d entries, more than its %d bytes can hold";
// The end counts as well as the start: offset 900 with length 200 ends at 1100, outside 1000 bytes
// of data.
inline constexpr std::string_view SHEIFExtentOutside =
    "HEIF item %d lies outside its data (offset %d, length %d, %d bytes)";
inline constexpr std::string_view SHEIFExtentsOverlap = "HEIF items %d and %d overlap at offset %d";
// Two locations for one item ID would leave open which bytes belong to the item.
inline constexpr std::string_view SHEIFItemTwice = "HEIF item %d is located twice";
// An Exif item starts with a 4-byte number that counts the bytes between that field and the TIFF
// header. It is 6 when "Exif\0\0" stands between them.
inline constexpr std::string_view SHEIFExifOffset =
    "HEIF Exif item %d puts its TIFF header at %d, beyond its %d bytes";
// HEIF files whose metadata is not written anew (nothing is written).
inline constexpr std::string_view SHEIFWriteSequence =
    "HEIF file holds a '%s' box (an image sequence), whose offsets are not rewritten";
inline constexpr std::string_view SHEIFWriteNoBox = "HEIF file has no '%s' box to hold its metadata items";
// Data reference 0 means the same file; a higher number selects an entry in the file's list of
// data references.
inline constexpr std::string_view SHEIFWriteElsewhere =
    "HEIF item %d keeps its data in another file (data reference %d), which is not rewritten";
// The construction method decides what an item's offsets count from, such as the file's start or
// the 'idat' box, so offsets of different methods cannot be adjusted alike.
inline constexpr std::string_view SHEIFWriteConstructed =
    "HEIF item %d is built by construction method %d, which is not rewritten";
inline constexpr std::string_view SHEIFWriteOutsideData =
    "HEIF metadata item %d lies outside an 'mdat' or 'idat' box, so it is not rewritten";
// Such data would move or vanish with the rewritten part while the item's location still pointed
// at the old place.
inline constexpr std::string_view SHEIFWriteInRewritten =
    "HEIF item %d has data at offset %d, inside a part of the file the save rewrites";
// The primary item is the one a HEIF reader shows as the file's picture, so replacing it as
// metadata would lose the picture.
inline constexpr std::string_view SHEIFWritePrimary =
    "HEIF metadata item %d is the primary item, which is not replaced";
inline constexpr std::string_view SHEIFWriteNoItemID = "HEIF file has no free item ID for a new metadata item";
// An item's property count is stored in one byte, so 255 is its maximum and a 256th property would
// wrap it to 0.
inline constexpr std::string_view SHEIFWriteTooManyProperties =
    "HEIF item %d has 255 properties, so no ICC profile can be added";
// JPEG XL container structure (boxes of ISO base media file format form),
// each a box and what is wrong with it.
inline constexpr std::string_view SJXLBoxOverrun =
    "JPEG XL box '%s' at offset %d (its size %d runs past the %d bytes left in the file)";
// The header is 8 bytes, or 16 when a 64-bit size follows the type. A stated size of 5 cannot even
// cover the 8, and stepping on by it would land inside the same header.
inline constexpr std::string_view SJXLBoxTooSmall =
    "JPEG XL box '%s' at offset %d (its size %d is less than its %d-byte header)";
inline constexpr std::string_view SJXLBoxCutShort = "JPEG XL box '%s' at offset %d (it ends before its fields)";
// The signature box is 12 bytes long, so 'ftyp' is expected at offset 12.
inline constexpr std::string_view SJXLNoFileType = "JPEG XL file without its 'ftyp' box after the signature";
inline constexpr std::string_view SJXLExifOffset =
    "JPEG XL box 'Exif' at offset %d (it puts its TIFF header at %d, beyond its %d bytes)";
// A 'brob' box begins with the four-character type of the box it compresses, so nesting shows
// before anything is decompressed.
inline constexpr std::string_view SJXLNestedBrotli =
    "JPEG XL box 'brob' at offset %d (it compresses another 'brob' box)";
inline constexpr std::string_view SJXLBrotliType =
    "JPEG XL box 'brob' at offset %d (it compresses a '%s' box, which may not be compressed)";
// The limit applies to the decompressed size. A few Brotli bytes can expand to very many, so the
// size of the box says nothing about the memory needed.
inline constexpr std::string_view SJXLBrotliFails =
    "JPEG XL box 'brob' at offset %d (its '%s' box does not decompress within %d bytes)";
// The finding goes inside the brackets, and the box texts above bring brackets of their own.
inline constexpr std::string_view SJXLNotWritable =
    "the boxes of this JPEG XL file do not all read (%s), so they cannot be carried over";
inline constexpr std::string_view SJXLNoCodestream = "JPEG XL file without a codestream box ('jxlc' or 'jxlp')";
inline constexpr std::string_view SJXLNoIPTC = "JPEG XL files have no place for IPTC records";
// Takes the block's name, the size limit and the new size. A limit of 2000 admits a new block of
// 2000 bytes or fewer, but not one of 2001.
inline constexpr std::string_view SJXLRebuildKeepsSize =
    "this JPEG XL file rebuilds its original JPEG file from a 'jbrd' box, which needs its %s block at %d bytes "
    "or fewer (the new one has %d)";
inline constexpr std::string_view SJXLRebuildNeedsBlock =
    "this JPEG XL file rebuilds its original JPEG file from a 'jbrd' box, which needs its %s block: it cannot be "
    "removed";
// Here the limit is what the segment can hold, not the old block's size, though the arguments run
// in the same order: name, limit, new size.
inline constexpr std::string_view SJXLRebuildSegmentTooLarge =
    "this JPEG XL file rebuilds its original JPEG file from a 'jbrd' box, whose %s segment holds at most %d bytes "
    "(the new block makes it %d)";
inline constexpr std::string_view SJXLICCInCodestream =
    "the ICC profile of a JPEG XL file is coded in its codestream, which is not rewritten";
// The 65533 comes from the segment's 16-bit length field, which counts its own two bytes: 65535 -
// 2.
inline constexpr std::string_view SSegmentTooLarge =
    "JPEG segment data of %d bytes is too large: one segment holds at most 65533 bytes";
// Takes count, offset and total: 10 bytes at offset 95 of 100 would end at 105, so the read fails
// although it starts inside.
inline constexpr std::string_view SReadOutOfRange = "Cannot read %d bytes at offset %d of %d bytes of data";
// What a check of JPEG structure finds, one text per finding.
inline constexpr std::string_view SNoStartOfImage = "the data does not start with FF D8";
// The precision in %.2x pads to two digits, so byte 10 appears as 0x0a, the way a hex dump shows
// it.
inline constexpr std::string_view SMarkerExpected = "a marker was expected at offset %d, found byte 0x%.2x";
// A JPEG segment length includes its own two bytes, so 0 and 1 are invalid however many bytes
// remain.
inline constexpr std::string_view SBadSegmentLength =
    "segment FF %.2x at offset %d has length %d, but %d bytes remain";
inline constexpr std::string_view SMarkerOutsideScan = "marker FF %.2x at offset %d stands outside a scan";
inline constexpr std::string_view SNoEndOfImage = "no end-of-image marker (FF D9) before the end of the data";
// The number of extra bytes comes first and the marker's offset second, the reverse of the texts
// that lead with an offset.
inline constexpr std::string_view SBytesAfterEndOfImage =
    "%d bytes follow the end-of-image marker at offset %d";
// Values that a tag cannot hold. Each begins with the platform's range-check
// text and names the values involved.
inline constexpr std::string_view STagDataTooLarge =
    "Range check error: %d elements of %d bytes are more than one tag can hold";
// The value is passed as text and only the bounds as integers, so a number too large for the
// bounds' type can still be shown: 70000 is outside 0..65535.
inline constexpr std::string_view SValueOutOfRange = "Range check error: %s is outside %d..%d";
// A FLOAT has 32 bits and ends near 3.4e38, so a double such as 1e39 has no finite value there.
inline constexpr std::string_view SFloatOutOfRange = "Range check error: %s is beyond the range of a FLOAT";
inline constexpr std::string_view SElementIndexTooLarge = "Range check error: element index %d is too large";
// PNG and WebP files a save cannot write. %s names the format and the
// damage, the chunk or the block.
inline constexpr std::string_view SContainerDamaged = "%s file not written: %s";
// The fixed "an" suits the names Exif, XMP, ICC and IPTC; a name that begins with a consonant
// sound would need other wording.
inline constexpr std::string_view SContainerNoPlaceForBlock = "%s file not written: it has no place for an %s block";
inline constexpr std::string_view SContainerChunkTooLarge =
    "%s file not written: a %s chunk of %d bytes is more than the format can hold";
// The RIFF size is a 32-bit field, so it cannot count a file of 4 GiB or more.
inline constexpr std::string_view SContainerTooLarge =
    "%s file not written: %d bytes are more than its RIFF size can count";
// A VP8X chunk has to state the canvas width and height, and a simple WebP file needs one before
// it can carry metadata chunks. Without a readable size there is nothing to put in it.
inline constexpr std::string_view SWebPNoCanvas =
    "WebP file not written: its picture's size does not read from the %s chunk, so no VP8X chunk can be made";
inline constexpr std::string_view SWebPNoImage = "WebP file not written: it has no image chunk";
inline constexpr std::string_view SInvalidTiffData = "Invalid TIFF data";
// What a TIFF file's writer refuses, before it writes anything.
inline constexpr std::string_view STiffBigTiff = "BigTIFF files are not written";
inline constexpr std::string_view STiffFirstDirectoryDamaged =
    "the first directory of this TIFF file (offset %d) does not read whole, so it is not written";
inline constexpr std::string_view STiffImageDataOutside =
    "image data of this TIFF file runs past its end (the file is cut short) or lies in its header, so it is not written";
// Directories form a chain of offsets. A page that leads back to the first one would still point
// at the old directory after a new one took its place.
inline constexpr std::string_view STiffChainLoops =
    "a page of this TIFF file leads back to its first directory (offset %d), so it is not written";
// Offsets of 32 bits reach 4294967295 at most, so data placed beyond that could not be pointed at.
inline constexpr std::string_view STiffTooLarge =
    "the TIFF file would grow to %d bytes, beyond what its 32-bit offsets can reach";
// The entry count of a classic TIFF directory has 16 bits, so 65535 entries are the most it can
// state.
inline constexpr std::string_view STiffDirectoryTooLarge =
    "the first directory would hold %d entries, more than a TIFF directory can";
// The tag is shown as four hex digits, so ID 256 reads 0x0100; STagAlreadyExists shows its ID in
// decimal.
inline constexpr std::string_view STiffPictureTag =
    "tag 0x%.4x of IFD0 describes the picture of a TIFF file and is not written from the Exif data";
inline constexpr std::string_view STiffPagesNotWritten =
    "the second page of a TIFF file is not written from the Exif data (its IFD1 section was changed)";
inline constexpr std::string_view STiffInteropNotWritten =
    "the Exif directory points at an interoperability directory the Exif data does not hold";
// Maker notes often hold offsets counted from the TIFF header, so a note that changes its place
// can point at the wrong bytes.
inline constexpr std::string_view STiffMakerNoteMoved =
    "the maker note is not the one this TIFF file holds, so its offsets could not be kept true";
// Value texts of edits that a tag does not take (Tavo.Exif.Edit.h); the
// name the edit gave goes before them.
inline constexpr std::string_view SValueTextIsNot = "\"%s\" is not %s";
// Takes the number wanted, the text given and the number found, as in: takes 3 values, "1 2" has
// 2.
inline constexpr std::string_view SValueTextCount = "takes %d values, \"%s\" has %d";
inline constexpr std::string_view SValueTextLength = "takes a text of %d characters, \"%s\" has %d";
// A noun phrase, not a whole message: it can fill the second place of SValueTextIsNot, giving
// "12x" is not a whole number from 0 to 255.
inline constexpr std::string_view SWholeNumberRange = "a whole number from %d to %d";
// The last word has to be a participle, such as "removed", to complete "cannot be".
inline constexpr std::string_view STagHoldsStructure = "the tag holds the file's structure and cannot be %s";
inline constexpr std::string_view STagWithoutType =
    "the file has no such tag, and a tag without a name has no known type to create it with";
// The ID is printed in decimal although tags are mostly listed in hex: 0x010F appears as 271.
inline constexpr std::string_view STagAlreadyExists = "Tag with ID of \"%d\" already exists in section";
inline constexpr std::string_view STagsOnlyDuringAddTagsToWrite = "Tags can only be added during AddTagsToWrite";
inline constexpr std::string_view SNotOnlyASCII = "Tag may contain only ASCII string data";
inline constexpr std::string_view SIllegalEditOfExifData =
    "Illegal attempt to edit the Exif data in such a way that it would change the file structure";
inline constexpr std::string_view SInvalidMakerNoteFormat = "Invalid MakerNote format";
// Of the 65533 data bytes in a segment, ExifHeader takes 6, which leaves 65527 for the TIFF block.
inline constexpr std::string_view SExifBlockTooLarge =
    "Exif block of %d bytes is too large: one APP1 segment holds at most %d bytes of it";
// Outside a JPEG segment the limit comes from the block's own 32-bit offsets instead of the
// segment length.
inline constexpr std::string_view SExifBlockTooLargeForTiff =
    "Exif block of %d bytes is too large: its TIFF offsets reach at most %d bytes";
inline constexpr std::string_view SNoJFIFSegment = "No JFIF segment!";
inline constexpr std::string_view SHeadNotWalkable =
    "the segments before the picture do not all read (%s), so they cannot be carried over";
// What a new coding of a picture did with head segments it could not carry
// as they were.
inline constexpr std::string_view SAdobeSegmentDropped =
    "Adobe APP14 segment dropped: it describes %s picture data, the new picture is %s";
// Takes the profile's colour space, then the old and the new kind of picture. A profile made for
// CMYK data would give wrong colours on an RGB picture.
inline constexpr std::string_view SICCProfileDropped =
    "ICC profile (colour space \"%s\") dropped: it describes the %s picture, the new picture is %s";
inline constexpr std::string_view SJFIFThumbnailRefreshed = "JFIF thumbnail %s made again as %s";
inline constexpr std::string_view SJFXXThumbnailRefreshed = "JFXX JPEG thumbnail %s made again as %s (%d bytes)";
// The extension code is printed in hex and tells the thumbnail's storage form.
inline constexpr std::string_view SJFXXThumbnailDropped =
    "JFXX thumbnail of raw pixels (extension 0x%.2x) dropped: it showed the old picture";
// One segment has 65533 data bytes, and the "JFXX" mark, its zero byte and the extension code use
// 6 of them.
inline constexpr std::string_view SJFXXThumbnailDoesNotFit =
    "JFXX thumbnail dropped: a new one does not fit one APP0 segment";
inline constexpr std::string_view SInvalidXMPPacket = "XMP packet is not valid";
inline constexpr std::string_view SSubPropertiesMustBeNamed = "Sub-properties must be named";
inline constexpr std::string_view SSubPropertiesNotSupported = "Property type does not support sub-properties";
inline constexpr std::string_view SCannotWriteSingleValueToStructureProperty =
    "Cannot assign a single value to a structure property";
inline constexpr std::string_view SPreferredPrefixMustBeSet =
    "The schema's PreferredPrefix property must be set before a new item can be added";
inline constexpr std::string_view SXMPPacketUnreadable =
    "The XMP packet could not be read and is kept as it is; replace or clear it before adding to it";
// Editing needs the whole dataset list; writing back only the part that was read would lose the
// rest.
inline constexpr std::string_view SIPTCBlockUnreadable =
    "The IPTC block could not be read to its end and is kept as it is; clear it or load another before editing "
    "its datasets";
// A second copy in APP13 could disagree with the trailer, and readers would then differ on which
// one counts.
inline constexpr std::string_view SIPTCInFotoStationTrailer =
    "The IPTC datasets of this file are in a FotoStation trailer after the picture, which is not rewritten; they "
    "are not added a second time in an APP13 segment";

// Why extended XMP is carried unread (TXMPExtension::Problem).
inline constexpr std::string_view SXMPExtensionMainUnreadable =
    "the main XMP packet does not read, so the extension it names is not known";
inline constexpr std::string_view SXMPExtensionNotNamed = "the main XMP packet names no extension";
// The count comes before the GUID that the main packet names.
inline constexpr std::string_view SXMPExtensionOtherGUID = "%d segments carry another GUID than %s";
// The header is the 35-byte signature, 32 characters of GUID, a 4-byte full length and a 4-byte
// offset: 75 bytes before any chunk data.
inline constexpr std::string_view SXMPExtensionShortSegment = "a segment is too short for its header";
inline constexpr std::string_view SXMPExtensionNoChunks = "no chunk of %s is in the file";
// Each chunk repeats the full length of the extension, so differing values leave the size of the
// joined text unknown.
inline constexpr std::string_view SXMPExtensionLengths = "the chunks state different full lengths";
// With chunks covering bytes 0 to 64999 and 70000 onwards of 130000, the gap begins at byte 65000.
inline constexpr std::string_view SXMPExtensionMissing = "no chunk at byte %d of %d";
inline constexpr std::string_view SXMPExtensionOverlap = "chunks overlap at byte %d";
inline constexpr std::string_view SXMPExtensionTooLong = "the chunks run past the full length %d";
// The GUID is the MD5 of the whole extension written as hex digits, so a mismatch means a wrong or
// altered chunk even when the lengths add up.
inline constexpr std::string_view SXMPExtensionDigest = "the MD5 of the chunks is %s, not the GUID %s";
inline constexpr std::string_view SXMPExtensionUnreadable = "the joined chunks do not read as XMP";
// Why a main packet too large for its segment cannot move properties to the extension.
inline constexpr std::string_view SXMPPacketTooLargeToSplit =
    "XMP packet of %d bytes does not fit one APP1 segment (at most %d bytes), even with every property "
    "that may move in the extended XMP";
// Moving properties out means rewriting the extension, which would discard what its unread chunks
// hold.
inline constexpr std::string_view SXMPPacketTooLargeExtensionUnread =
    "XMP packet of %d bytes does not fit one APP1 segment (at most %d bytes), and its extended XMP, which "
    "does not read (%s), cannot take properties";

// Segment signatures.
inline constexpr std::string_view ExifHeader{"Exif\0\0", 6};
// The XMP Basic namespace URI followed by one zero byte, which starts an XMP APP1 segment.
inline constexpr std::string_view XMPSignature{"http://ns.adobe.com/xap/1.0/\0", 29};
// The trailing space ends the name of the processing instruction, so a longer name that merely
// starts with "xpacket" does not match.
inline constexpr std::string_view XPacketStart = "<?xpacket ";
// Starts an APP1 segment that carries a chunk of extended XMP.
inline constexpr std::string_view XMPExtensionSignature{"http://ns.adobe.com/xmp/extension/\0", 35};
// The namespace of the x:xmpmeta element around a packet's rdf:RDF.
inline constexpr std::string_view XMPMetaNamespace = "adobe:ns:meta/";
// The three bytes that encode U+FEFF in UTF-8; they may stand before the text and are not part of
// it.
inline constexpr std::string_view Utf8ByteOrderMark = "\xEF\xBB\xBF";
// The explicit length of 14 keeps the final zero byte, which a view made from the plain literal
// would drop.
inline constexpr std::string_view PhotoshopSignature{"Photoshop 3.0\0", 14};
// This older mark ends in a colon and has no zero byte, so the length taken from the literal, 19,
// is right.
inline constexpr std::string_view Photoshop25Signature = "Adobe_Photoshop2.5:";
// "8BPS", version 1, six reserved zero bytes: the head of a Photoshop file.
inline constexpr std::string_view PSDSignature{"8BPS\0\1\0\0\0\0\0\0", 12};
// The large document format (PSB): version 2, whose layer section has an
// 8-byte length.
inline constexpr std::string_view PSBSignature{"8BPS\0\2\0\0\0\0\0\0", 12};
// Starts each Photoshop image resource, so it recurs within one block, unlike the signatures that
// stand once at the head.
inline constexpr std::string_view AdobeBlockSignature = "8BIM";

} // namespace Tavo::Exif

TAVO_API_END
