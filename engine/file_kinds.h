// The kinds of file the engine reads, told by their extension, and the extension a
// working copy takes for the type of its picture: one table for both (file_kinds.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

enum class FileKind {
  Picture,     // any picture file the file library reads (by its contents, not its name)
  Album,       // ".qla": pictures, each behind an entry head
  FrameAlbum,  // ".wza": a sequence of captured frames
  DvFrame,     // ".dvf": one DV frame
  YuvFrame,    // ".yuv": one YUV 4:2:2 frame
  Title,       // ".ttl": a title picture file (a JPEG with its title number)
};

// The kind of a file by its extension, in any case ("QLA" is an album); Picture for
// every other extension and for none.
FileKind FileKindOfExtension(std::string_view extension);
FileKind FileKindOf(const std::string& path);
// Album files of either kind, which add their pictures one by one.
bool IsAlbumKind(FileKind kind);
// Capture files: read through a bitmap made by the capture file readers.
bool IsCaptureKind(FileKind kind);

// The extension of a working copy of a picture of `type` (QM_TYPE_*), with its dot:
// ".bmp", ".rle", ".jpg", ".tif", ".png", ".fpx" or ".pcx"; empty for a type of which
// no working copy is made (GIF).
std::string_view WorkingExtension(uint16_t type);

}  // namespace engine
