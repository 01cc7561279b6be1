// Seekable byte streams with 64-bit positions: the abstract stream, memory
// streams and file streams.
#pragma once

#include "platform/Export.h"
TAVO_API_BEGIN

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/LargeBlocks.h"
#include "platform/Classes.h"
#include "platform/SafeSave.h"

namespace Tavo::Platform {

enum TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream : public TObject {
public:
    // Reads up to Count bytes and answers how many were read (0 at the end).
    virtual std::int64_t Read(void* Buffer, std::int64_t Count) = 0;
    // Writes up to Count bytes and answers how many were written.
    virtual std::int64_t Write(const void* Buffer, std::int64_t Count) = 0;
    virtual std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) = 0;

    std::int64_t Position() { return Seek(0, soCurrent); }
    void SetPosition(std::int64_t Value) { Seek(Value, soBeginning); }
    virtual std::int64_t Size();
    virtual void SetSize(std::int64_t NewSize);

    // Exactly Count bytes or EReadError / EWriteError.
    void ReadBuffer(void* Buffer, std::int64_t Count);
    void WriteBuffer(const void* Buffer, std::int64_t Count);
    // Copies Count bytes from Source's position; Count 0 copies the whole of
    // Source from its start. EReadError when Source runs short.
    std::int64_t CopyFrom(TStream& Source, std::int64_t Count);
};

// A stream over a block of memory that the subclass provides.
class TCustomMemoryStream : public TStream {
public:
    std::int64_t Read(void* Buffer, std::int64_t Count) override;
    std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;
    std::int64_t Size() override { return FSize; }

    const std::uint8_t* Memory() const { return FMemory; }
    // Bytes from the current position to the end, without copying.
    const std::uint8_t* CurrentBytes() const { return FMemory + (FPosition < FSize ? FPosition : FSize); }
    void SaveToStream(TStream& Dest);
    void SaveToFile(const std::string& FileName);

protected:
    void SetPointer(std::uint8_t* Memory, std::int64_t Size);
    std::uint8_t* MutableMemory() { return FMemory; }
    std::int64_t FPosition = 0;

private:
    std::uint8_t* FMemory = nullptr;
    std::int64_t FSize = 0;
};

// A growable memory stream. Growing zero-fills, so bytes skipped by seeking
// past the end and then writing are zero.
class TMemoryStream : public TCustomMemoryStream {
public:
    std::int64_t Write(const void* Buffer, std::int64_t Count) override;
    void SetSize(std::int64_t NewSize) override;
    virtual void SetCapacity(std::int64_t NewCapacity);
    std::uint8_t* Memory() { return MutableMemory(); }
    const std::uint8_t* Memory() const { return TCustomMemoryStream::Memory(); }
    void Clear() { SetSize(0); }
    void LoadFromStream(TStream& Source);
    void LoadFromFile(const std::string& FileName);

private:
    // Makes the stream End bytes long for a write from the current position.
    void GrowForWrite(std::int64_t End);
    // Large-block storage: a picture-sized stream is backed by huge pages
    // where the kernel gives them, one fault per 2 MB instead of per 4 KB.
    TLargeByteVector FBuffer;
};

// File open modes, as flags.
enum : unsigned {
    fmOpenRead = 0x0000,
    fmOpenWrite = 0x0001,
    fmOpenReadWrite = 0x0002,
    fmShareDenyNone = 0x0040,
    fmCreate = 0xFF00,
};

class TFileStream : public TStream {
public:
    // fmCreate creates or truncates (EFCreateError); the open modes need an
    // existing file (EFOpenError). Sharing flags are accepted and ignored.
    TFileStream(const std::string& FileName, unsigned Mode);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    std::int64_t Read(void* Buffer, std::int64_t Count) override;
    std::int64_t Write(const void* Buffer, std::int64_t Count) override;
    std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;
    void SetSize(std::int64_t NewSize) override;
    const std::string& FileName() const { return FFileName; }
    // The open file's device, inode, size and modification time (SafeSave.h).
    TFileIdentity Identity() const;

private:
    std::string FFileName;
    int FHandle = -1;
};

} // namespace Tavo::Platform

TAVO_API_END
