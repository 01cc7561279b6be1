// Byte-order aware reads and writes of numbers on streams, and probes for
// fixed headers. Every parser reads file data through these functions or,
// for bytes already in memory, through a TByteView (Tavo.Exif.ByteView.h),
// never through raw pointer arithmetic.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "exif/Tavo.Exif.ByteView.h"
#include "platform/Streams.h"
#include "platform/SysUtils.h"

namespace Tavo::Exif {

using Platform::TStream;

// One byte, or EReadError at the end of the stream.
std::uint8_t ReadByte(TStream& Stream);

// The Try functions read all or nothing: on a short read they move the stream
// back to where it was and answer false.
bool TryReadBuffer(TStream& Stream, void* Buffer, std::int64_t Count);
bool TryReadWord(TStream& Stream, TTiffByteOrder ByteOrder, std::uint16_t& Value);
bool TryReadLongInt(TStream& Stream, TTiffByteOrder ByteOrder, std::int32_t& Value);
bool TryReadLongWord(TStream& Stream, TTiffByteOrder ByteOrder, std::uint32_t& Value);

// Reads Count bytes into Dest, resized to hold just them, when the stream
// holds that many; otherwise answers false with Dest empty and the stream
// where it was. Nothing is allocated beyond what the stream holds.
bool TryReadBlock(TStream& Stream, std::int64_t Count, Platform::TMemoryStream& Dest);

// Raising forms: EReadError when the stream runs short.
std::uint16_t ReadWord(TStream& Stream, TTiffByteOrder ByteOrder);
std::uint32_t ReadLongWord(TStream& Stream, TTiffByteOrder ByteOrder);
std::int32_t ReadLongInt(TStream& Stream, TTiffByteOrder ByteOrder);
double ReadDouble(TStream& Stream, TTiffByteOrder ByteOrder);

// Reads Expected.size() bytes (1..255) and compares them with Expected. On a
// mismatch or short read, or when RestorePosition is set, moves back by the
// number of bytes read.
bool TryReadHeader(TStream& Stream, std::string_view Expected, bool RestorePosition = false);
bool TryReadHeader(TStream& Stream, std::initializer_list<std::uint8_t> Expected,
                   bool RestorePosition = false);

// "II" or "MM" followed by 42 in either order, in the first 4 bytes of a
// TIFF header; the order comes from the 42 alone. False when Header is
// shorter or holds anything else.
bool TryGetTiffByteOrder(TByteView Header, TTiffByteOrder& ByteOrder);

// Writes raise EWriteError when the stream refuses the bytes.
void WriteByte(TStream& Stream, std::uint8_t Value);
void WriteWord(TStream& Stream, std::uint16_t Value, TTiffByteOrder ByteOrder);
void WriteSmallInt(TStream& Stream, std::int16_t Value, TTiffByteOrder ByteOrder);
void WriteLongWord(TStream& Stream, std::uint32_t Value, TTiffByteOrder ByteOrder);
void WriteLongInt(TStream& Stream, std::int32_t Value, TTiffByteOrder ByteOrder);
void WriteDouble(TStream& Stream, TTiffByteOrder ByteOrder, double Value);
// The text's UTF-16 code units without a terminator; each unit high byte
// first when BigEndian is set.
void WriteWideChars(TStream& Stream, std::string_view Text, bool BigEndian);
void WriteUTF8String(TStream& Stream, std::string_view Text);
void WriteUTF8Fmt(TStream& Stream, std::string_view Fmt, std::initializer_list<Platform::TFormatArg> Args);

// The bytes left between the stream's position and its end (never negative).
std::int64_t BytesLeft(TStream& Stream);

// Stream itself when it is a memory stream; otherwise Copy, filled with the
// bytes left in Stream and set to its start.
Platform::TCustomMemoryStream& InMemory(TStream& Stream, Platform::TMemoryStream& Copy);

} // namespace Tavo::Exif
