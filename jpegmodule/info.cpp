// The information pass: reads a JPEG file's header (and its Exif segment when asked)
// without decoding the picture. The load runs it first as its gate.
#include <cstring>
#include <utility>

#include "jpegmodule/codec.h"
#include "jpegmodule/scaled_load.h"
#include "platform/read_file.h"
#include "toolkit/dib/dib.h"

namespace qm6jpeg {

namespace {

// Carries the arguments and the result of infoBody through runGuarded's void pointer. The source
// is either the file or the memory block.
struct InfoJob {
  Decoder* decoder;
  FILE* file;
  bool exifWanted;
  bool accepted = false;
  const uint8_t* block = nullptr;  // read when there is no file
  size_t blockLength = 0;
};

// Runs inside runGuarded, which returns false when the library stops the pass. The Exif flag is
// set after create and before jpeg_read_header, the call that reads the markers.
void infoBody(void* arg) {
  InfoJob& job = *static_cast<InfoJob*>(arg);
  Decoder& d = *job.decoder;
  d.create(job.file, job.block, job.blockLength);
  d.exif.wanted = job.exifWanted;
  jpeg_read_header(&d.cinfo, TRUE);
  job.accepted = d.accepted();
}

// Dots per inch from an Exif resolution, rounded; 0 without a denominator.
int32_t rationalDpi(const EXIFRATIONAL& r) {
  if (r.Denominator == 0) return 0;
  // Adding 0.5 before truncation rounds the value: 300/4 gives 75.5, which becomes 75, and 7/2
  // gives 4.0, which becomes 4. A quotient at or beyond INT32_MAX is clamped to INT32_MAX.
  double v = static_cast<double>(r.Numerator) / r.Denominator + 0.5;
  return v >= 2147483647.0 ? INT32_MAX : static_cast<int32_t>(v);
}

}  // namespace

// The Exif record is cleared even when the call fails. The status stays at FAILED until everything
// has succeeded. The optional orientation receives IFD0's value.
bool readInfo(const char* path, JPEGFILEINFO* info, EXIFINFO* exif, bool copyWanted, uint16_t* orientation) {
  if (exif) std::memset(exif, 0, sizeof *exif);
  SetErrorStatus(QM_STATUS_FAILED);
  if (!path || DataFileNameSize(path) < 1) return false;
  FILE* file = platform::openStreamToRead(path);
  if (!file) return false;
  uint8_t soi[2] = {};
  // The first two bytes must be the 0xFF 0xD8 start marker. The stream is then rewound so the
  // library reads from the beginning.
  if (std::fread(soi, 1, 2, file) != 2 || soi[0] != 0xFF || soi[1] != 0xD8 || std::fseek(file, 0, SEEK_SET) != 0) {
    std::fclose(file);
    return false;
  }

  JPEGFILEINFO found{};
  bool exifSeen = false;
  uint8_t densityUnit = 0;
  std::vector<uint8_t> thumbnail;
  // Exif values are copied only when asked for and when a record exists. The segment is still
  // parsed when only the orientation is wanted.
  const bool copy = copyWanted && exif != nullptr;
  InfoJob job{nullptr, file, copy || orientation != nullptr};
  {
    Decoder d;
    job.decoder = &d;
    // A library stop reports LOAD_FAILED, which keeps it apart from the FAILED status of a file
    // that is not a JPEG.
    if (!runGuarded(d.guard, infoBody, &job)) {
      std::fclose(file);
      SetErrorStatus(QM_STATUS_LOAD_FAILED);
      return false;
    }
    const jpeg_decompress_struct& c = d.cinfo;
    exifSeen = d.exif.seen;
    if (orientation) *orientation = d.exif.values.Ifd0.Orientation;
    // The thumbnail bytes are moved out before the Decoder is destroyed at the end of the block.
    // The Thumbnail handle is filled in later.
    if (copy && job.accepted && exifSeen) {
      *exif = d.exif.values;
      exif->Thumbnail = 0;
      thumbnail = std::move(d.exif.thumbnail);
    }
    // Bits per pixel are the component count times 8. For example, 3 components at width 100 give
    // 24 bits and 300 row bytes, and a height of 50 gives 15000 image bytes. ImageBytes saturates
    // at UINT32_MAX.
    uint64_t bits = uint64_t(c.num_components) * 8;
    uint64_t rowBytes = dibRowBytes(bits, c.image_width);
    uint64_t imageBytes = rowBytes * c.image_height;
    found.BitCount = static_cast<uint16_t>(bits);
    found.Width = c.image_width;
    found.Height = c.image_height;
    found.RowBytes = static_cast<uint32_t>(rowBytes);
    found.ImageBytes = imageBytes > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(imageBytes);
    found.Progressive = c.progressive_mode ? 1 : 0;
    densityUnit = c.density_unit;
    // A density unit of 1 is already dots per inch. A unit of 2 (dots per centimetre) is
    // multiplied by 100 to give dots per metre, then handed to CovertDotM2I.
    if (densityUnit == 1) {
      found.XDpi = c.X_density;
      found.YDpi = c.Y_density;
    } else if (densityUnit == 2) {
      found.XDpi = static_cast<uint32_t>(CovertDotM2I(c.X_density * 100));
      found.YDpi = static_cast<uint32_t>(CovertDotM2I(c.Y_density * 100));
    }
    std::memcpy(found.Comment, d.comment, sizeof found.Comment);
  }  // the library object and every Exif buffer are released here
  std::fclose(file);
  // A header the decoder did not accept returns false with status FAILED.
  if (!job.accepted) return false;

  if (info) {
    info->BitCount = found.BitCount;
    // Without a density in dots, the caller's resolution stays.
    if (densityUnit == 1 || densityUnit == 2) {
      info->XDpi = found.XDpi;
      info->YDpi = found.YDpi;
    }
    info->Width = found.Width;
    info->Height = found.Height;
    info->RowBytes = found.RowBytes;
    info->ImageBytes = found.ImageBytes;
    // An Exif segment takes precedence over progressive mode when choosing Format.
    info->Format = exifSeen ? QM_TYPE_JPEG_EXIF : found.Progressive ? QM_TYPE_JPEG_PROGRESSIVE : QM_TYPE_JPEG;
    info->Progressive = found.Progressive;
    info->Pictures = 1;
    std::memcpy(info->Comment, found.Comment, sizeof info->Comment);
  }
  // The thumbnail is only filled when copy is true, so exif is non-null here. It is decoded from
  // memory after the main decoder is freed, with no progress reported and capped at
  // kMaxThumbnailBytes. Its dpi comes from the IFD1 resolutions.
  if (!thumbnail.empty()) {
    QmHandle t = readDib(nullptr, thumbnail.data(), thumbnail.size(), 0, nullptr, kMaxThumbnailBytes);
    if (t) QMSetDpi(t, rationalDpi(exif->Ifd1.XResolution), rationalDpi(exif->Ifd1.YResolution));
    exif->Thumbnail = t;
  }
  SetErrorStatus(QM_STATUS_OK);
  return true;
}

uint32_t Header::uprightWidth() const { return qm6dib::sidesSwapped(orientation) ? height : width; }
uint32_t Header::uprightHeight() const { return qm6dib::sidesSwapped(orientation) ? width : height; }

// Keeps only the width, the height and the IFD0 orientation, passed through knownOrientation.
bool readFileHeader(const std::string& path, Header& header) {
  JPEGFILEINFO info{};
  uint16_t orientation = 0;
  if (!readInfo(path.c_str(), &info, nullptr, false, &orientation)) return false;
  header = Header{info.Width, info.Height, qm6dib::knownOrientation(orientation)};
  return true;
}

// Applies the same start-marker check to a memory block. The block is read in place, Exif is
// always parsed for the orientation, and no status is set.
bool readBlockHeader(const uint8_t* data, size_t length, Header& header) {
  if (!data || length < 2 || data[0] != 0xFF || data[1] != 0xD8) return false;
  InfoJob job{nullptr, nullptr, true};
  job.block = data;
  job.blockLength = length;
  Decoder d;
  job.decoder = &d;
  if (!runGuarded(d.guard, infoBody, &job) || !job.accepted) return false;
  header = Header{d.cinfo.image_width, d.cinfo.image_height, qm6dib::knownOrientation(d.exif.values.Ifd0.Orientation)};
  return true;
}

}  // namespace qm6jpeg
