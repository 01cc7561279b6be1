#include "app/cli/Dump.h"

#include "app/cli/Commands.h"
#include "app/core/UnreadDirectories.h"
#include "exif/Tavo.Exif.Containers.h"
#include "exif/Tavo.Exif.StreamHelper.h"
#include "platform/Streams.h"

namespace Tavo::App {

void LoadMetadata(Platform::TStream& Stream, Exif::TExifData& Data, Exif::TIPTCData& IPTC) {
    Data.XMPPacket().SetOnLoadError(Exif::TXMPPacket::KeepUnreadableText);
    IPTC.SetOnLoadError(Exif::TIPTCData::KeepUnreadableBlock);
    const std::int64_t Start = Stream.Position();
    // Both data objects read the container SniffContainer names.
    if (Exif::SniffContainer(Stream) == Exif::ckUnknown || !Data.LoadFromGraphic(Stream))
        throw ECommandError(std::string(SNotAGraphicFile));
    Stream.SetPosition(Start);
    IPTC.LoadFromGraphic(Stream);
}

Platform::TStream& ReadOnceUnlessJPEG(Platform::TStream& Stream, Platform::TMemoryStream& Copy) {
    const std::int64_t Start = Stream.Position();
    const bool JPEG = Exif::SniffContainer(Stream) == Exif::ckJPEG;
    Stream.SetPosition(Start);
    if (JPEG)
        return Stream;
    return Exif::InMemory(Stream, Copy);
}

std::vector<std::string> UnreadableBlocks(Exif::TExifData& Data, Exif::TIPTCData& IPTC) {
    std::vector<std::string> Names = Data.ContainerProblems();
    if (Data.XMPPacket().Unreadable())
        Names.emplace_back(SXMPPacketName);
    if (Data.ExtendedXMP().Unreadable())
        Names.push_back(Platform::Format(SExtendedXMPName, {Data.ExtendedXMP().Problem()}));
    if (IPTC.Unreadable())
        Names.emplace_back(SIPTCBlockName);
    for (std::string& Directory : UnreadDirectories(Data))
        Names.push_back(std::move(Directory));
    return Names;
}

std::vector<std::string> DumpMetadata(Platform::TStream& Stream, std::ostream& Out) {
    Exif::TExifData Data;
    Exif::TIPTCData IPTC;
    LoadMetadata(Stream, Data, IPTC);
    WriteListing(ListMetadata(Data, IPTC), Out);
    return UnreadableBlocks(Data, IPTC);
}

} // namespace Tavo::App
