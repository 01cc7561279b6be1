#include "platform/Streams.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/SysUtils.h"

namespace Tavo::Platform {

// ---------------------------------------------------------------- TStream

std::int64_t TStream::Size() {
    const std::int64_t Saved = Seek(0, soCurrent);
    const std::int64_t Result = Seek(0, soEnd);
    Seek(Saved, soBeginning);
    return Result;
}

void TStream::SetSize(std::int64_t) {
    throw EStreamError("Stream cannot change its size");
}

void TStream::ReadBuffer(void* Buffer, std::int64_t Count) {
    if (Count < 0 || (Count != 0 && Read(Buffer, Count) != Count))
        throw EReadError();
}

void TStream::WriteBuffer(const void* Buffer, std::int64_t Count) {
    if (Count < 0 || (Count != 0 && Write(Buffer, Count) != Count))
        throw EWriteError();
}

std::int64_t TStream::CopyFrom(TStream& Source, std::int64_t Count) {
    if (Count == 0) {
        Source.SetPosition(0);
        Count = Source.Size();
    }
    if (Count < 0)
        throw EReadError();
    // Memory sources are copied without an intermediate buffer.
    if (auto* Memory = dynamic_cast<TCustomMemoryStream*>(&Source)) {
        const std::int64_t Available = Memory->Size() - Memory->Position();
        if (Available < Count)
            throw EReadError();
        WriteBuffer(Memory->CurrentBytes(), Count);
        Memory->Seek(Count, soCurrent);
        return Count;
    }
    constexpr std::int64_t ChunkSize = 64 * 1024;
    std::vector<std::uint8_t> Chunk(static_cast<std::size_t>(std::min(Count, ChunkSize)));
    for (std::int64_t Left = Count; Left > 0;) {
        const std::int64_t Piece = std::min(Left, ChunkSize);
        Source.ReadBuffer(Chunk.data(), Piece);
        WriteBuffer(Chunk.data(), Piece);
        Left -= Piece;
    }
    return Count;
}

// ---------------------------------------------------------------- TCustomMemoryStream

std::int64_t TCustomMemoryStream::Read(void* Buffer, std::int64_t Count) {
    if (Count <= 0 || FPosition >= FSize)
        return 0;
    const std::int64_t Available = std::min(Count, FSize - FPosition);
    std::memcpy(Buffer, FMemory + FPosition, static_cast<std::size_t>(Available));
    FPosition += Available;
    return Available;
}

std::int64_t TCustomMemoryStream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
    switch (Origin) {
    case soBeginning:
        FPosition = Offset;
        break;
    case soCurrent:
        FPosition += Offset;
        break;
    case soEnd:
        FPosition = FSize + Offset;
        break;
    }
    if (FPosition < 0)
        FPosition = 0;
    return FPosition;
}

void TCustomMemoryStream::SaveToStream(TStream& Dest) {
    Dest.WriteBuffer(FMemory, FSize);
}

void TCustomMemoryStream::SaveToFile(const std::string& FileName) {
    TFileStream File(FileName, fmCreate);
    SaveToStream(File);
}

void TCustomMemoryStream::SetPointer(std::uint8_t* Memory, std::int64_t Size) {
    FMemory = Memory;
    FSize = Size;
}

// ---------------------------------------------------------------- TMemoryStream

std::int64_t TMemoryStream::Write(const void* Buffer, std::int64_t Count) {
    if (Count <= 0)
        return 0;
    const std::int64_t End = FPosition + Count;
    if (End > Size())
        GrowForWrite(End);
    std::memcpy(MutableMemory() + FPosition, Buffer, static_cast<std::size_t>(Count));
    FPosition = End;
    return Count;
}

void TMemoryStream::SetSize(std::int64_t NewSize) {
    if (NewSize < 0)
        throw EStreamError("Invalid stream size");
    if (NewSize > static_cast<std::int64_t>(FBuffer.capacity()))
        SetCapacity(std::max<std::int64_t>(NewSize, static_cast<std::int64_t>(FBuffer.capacity()) * 3 / 2));
    FBuffer.resize(static_cast<std::size_t>(NewSize), 0);
    SetPointer(FBuffer.data(), NewSize);
    if (FPosition > NewSize)
        FPosition = NewSize;
}

void TMemoryStream::GrowForWrite(std::int64_t End) {
    // Only the bytes skipped past the old end are zeroed: the ones the write
    // covers are copied over at once, and clearing them first would touch
    // every fresh page twice.
    const std::int64_t OldSize = Size();
    if (End > static_cast<std::int64_t>(FBuffer.capacity()))
        SetCapacity(std::max<std::int64_t>(End, static_cast<std::int64_t>(FBuffer.capacity()) * 3 / 2));
    FBuffer.resize(static_cast<std::size_t>(End));
    if (FPosition > OldSize)
        std::memset(FBuffer.data() + OldSize, 0, static_cast<std::size_t>(FPosition - OldSize));
    SetPointer(FBuffer.data(), End);
}

void TMemoryStream::SetCapacity(std::int64_t NewCapacity) {
    if (NewCapacity > static_cast<std::int64_t>(FBuffer.capacity()))
        FBuffer.reserve(static_cast<std::size_t>(NewCapacity));
    SetPointer(FBuffer.data(), static_cast<std::int64_t>(FBuffer.size()));
}

void TMemoryStream::LoadFromStream(TStream& Source) {
    Source.SetPosition(0);
    const std::int64_t Count = Source.Size();
    SetSize(Count);
    if (Count != 0)
        Source.ReadBuffer(MutableMemory(), Count);
    FPosition = 0;
}

void TMemoryStream::LoadFromFile(const std::string& FileName) {
    TFileStream File(FileName, fmOpenRead | fmShareDenyNone);
    LoadFromStream(File);
}

// ---------------------------------------------------------------- TFileStream

TFileStream::TFileStream(const std::string& FileName, unsigned Mode) : FFileName(FileName) {
    if (Mode == fmCreate || (Mode & fmCreate) == fmCreate) {
        FHandle = ::open(FileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (FHandle < 0)
            throw EFCreateError("Cannot create file \"" + FileName + "\". " + SystemErrorText(errno));
        return;
    }
    int Flags = O_RDONLY;
    if ((Mode & 0x3) == fmOpenWrite)
        Flags = O_WRONLY;
    else if ((Mode & 0x3) == fmOpenReadWrite)
        Flags = O_RDWR;
    FHandle = ::open(FileName.c_str(), Flags | O_CLOEXEC);
    if (FHandle < 0)
        throw EFOpenError("Cannot open file \"" + FileName + "\". " + SystemErrorText(errno));
}

TFileStream::~TFileStream() {
    if (FHandle >= 0)
        ::close(FHandle);
}

std::int64_t TFileStream::Read(void* Buffer, std::int64_t Count) {
    std::int64_t Total = 0;
    auto* Out = static_cast<std::uint8_t*>(Buffer);
    while (Total < Count) {
        const ssize_t Got = ::read(FHandle, Out + Total, static_cast<std::size_t>(Count - Total));
        if (Got < 0 && errno == EINTR)
            continue;
        if (Got <= 0)
            break;
        Total += Got;
    }
    return Total;
}

std::int64_t TFileStream::Write(const void* Buffer, std::int64_t Count) {
    std::int64_t Total = 0;
    const auto* In = static_cast<const std::uint8_t*>(Buffer);
    while (Total < Count) {
        const ssize_t Put = ::write(FHandle, In + Total, static_cast<std::size_t>(Count - Total));
        if (Put < 0 && errno == EINTR)
            continue;
        if (Put <= 0)
            break;
        Total += Put;
    }
    return Total;
}

std::int64_t TFileStream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
    const int Whence = Origin == soBeginning ? SEEK_SET : Origin == soCurrent ? SEEK_CUR : SEEK_END;
    const off_t Result = ::lseek(FHandle, static_cast<off_t>(Offset), Whence);
    if (Result < 0)
        throw EStreamError("Cannot seek in \"" + FFileName + "\". " + SystemErrorText(errno));
    return Result;
}

void TFileStream::SetSize(std::int64_t NewSize) {
    if (::ftruncate(FHandle, static_cast<off_t>(NewSize)) != 0)
        throw EStreamError("Cannot resize \"" + FFileName + "\". " + SystemErrorText(errno));
    if (Position() > NewSize)
        Seek(NewSize, soBeginning);
}

TFileIdentity TFileStream::Identity() const {
    return FileIdentity(FHandle);
}

} // namespace Tavo::Platform
