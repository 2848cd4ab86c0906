// The Exif reader: walks the TIFF structure of an Exif APP1 payload (IFD0, IFD1 and the
// Exif IFD) and keeps the values the Exif record reports.
//
// Every read is checked against the payload's length; a read past the end stops the
// walk and keeps what was stored before. A value of four bytes or fewer lies in the
// entry's own value field, in file order; a longer one at the offset the field holds.
#include <algorithm>
#include <cstring>

#include "jpegmodule/codec.h"

namespace qm6jpeg {

namespace {

// A bounds-checked reader over the payload. Each read of one, two or four bytes first asks has();
// a read that would pass the end sets failed and yields 0, so callers can chain several reads and
// test failed once afterwards. Positions are offsets from the payload's first byte, which is where
// the TIFF header starts.
class Tiff {
 public:
  Tiff(const uint8_t* data, size_t length) : data_(data), length_(length) {}

  bool bigEndian = false;
  // Nothing resets this flag, so once set it stays set. walkIfd stops at the next entry, and
  // readRational and the thumbnail tags skip their stores.
  bool failed = false;  // a read passed the end: the walk stops

  // Testing n against length_ - pos means the sum pos + n is never formed and cannot wrap. With
  // length 10, pos 8 and n 4, the test is 4 <= 2, which is false.
  bool has(uint64_t pos, uint64_t n) const { return pos <= length_ && n <= length_ - pos; }

  uint8_t u8(uint64_t pos) {
    if (!has(pos, 1)) return fail();
    return data_[pos];
  }
  uint16_t u16(uint64_t pos) {
    if (!has(pos, 2)) return fail();
    const uint8_t* p = data_ + pos;
    // The byte order comes from the header mark. The bytes 0x01 0x02 read as 0x0102 when
    // big-endian and as 0x0201 otherwise.
    return bigEndian ? static_cast<uint16_t>(p[0] << 8 | p[1]) : static_cast<uint16_t>(p[1] << 8 | p[0]);
  }
  uint32_t u32(uint64_t pos) {
    if (!has(pos, 4)) return fail();
    const uint8_t* p = data_ + pos;
    return bigEndian ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
                     : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
  }
  const uint8_t* at(uint64_t pos) const { return data_ + pos; }
  size_t length() const { return length_; }

 private:
  // The 0 is returned as a byte but widens to 0 for the u16 and u32 callers.
  uint8_t fail() {
    failed = true;
    return 0;
  }
  const uint8_t* data_;
  size_t length_;
};

// TIFF field types.
enum FieldType : uint16_t {
  kByte = 1,
  kAscii = 2,
  kShort = 3,
  kLong = 4,
  kRational = 5,
  kSByte = 6,
  kUndefined = 7,
  kSShort = 8,
  kSLong = 9,
  kSRational = 10,
  kFloat = 11,
  kDouble = 12,
};

// The tags read.
namespace tag {
// IFD0 and IFD1.
constexpr uint16_t kCompression = 259;
constexpr uint16_t kImageDescription = 270;
constexpr uint16_t kMake = 271;
constexpr uint16_t kModel = 272;
constexpr uint16_t kOrientation = 274;
constexpr uint16_t kXResolution = 282;
constexpr uint16_t kYResolution = 283;
constexpr uint16_t kResolutionUnit = 296;
constexpr uint16_t kSoftware = 305;
constexpr uint16_t kDateTime = 306;
constexpr uint16_t kArtist = 315;
constexpr uint16_t kThumbnailOffset = 513;  // JPEGInterchangeFormat
constexpr uint16_t kThumbnailLength = 514;  // JPEGInterchangeFormatLength
constexpr uint16_t kYCbCrPositioning = 531;
constexpr uint16_t kCopyright = 33432;
constexpr uint16_t kExifIfd = 34665;  // the Exif IFD's offset
// The Exif IFD.
constexpr uint16_t kExposureTime = 33434;
constexpr uint16_t kFNumber = 33437;
constexpr uint16_t kExposureProgram = 34850;
constexpr uint16_t kSpectralSensitivity = 34852;
constexpr uint16_t kISOSpeedRatings = 34855;
constexpr uint16_t kExifVersion = 36864;
constexpr uint16_t kDateTimeOriginal = 36867;
constexpr uint16_t kDateTimeDigitized = 36868;
constexpr uint16_t kComponentsConfiguration = 37121;
constexpr uint16_t kCompressedBitsPerPixel = 37122;
constexpr uint16_t kShutterSpeedValue = 37377;
constexpr uint16_t kApertureValue = 37378;
constexpr uint16_t kBrightnessValue = 37379;
constexpr uint16_t kExposureBiasValue = 37380;
constexpr uint16_t kMaxApertureValue = 37381;
constexpr uint16_t kSubjectDistance = 37382;
constexpr uint16_t kMeteringMode = 37383;
constexpr uint16_t kLightSource = 37384;
constexpr uint16_t kFlash = 37385;
constexpr uint16_t kFocalLength = 37386;
constexpr uint16_t kMakerNote = 37500;
constexpr uint16_t kUserComment = 37510;
constexpr uint16_t kSubSecTime = 37520;
constexpr uint16_t kSubSecTimeOriginal = 37521;
constexpr uint16_t kSubSecTimeDigitized = 37522;
constexpr uint16_t kFlashpixVersion = 40960;
constexpr uint16_t kColorSpace = 40961;
constexpr uint16_t kPixelXDimension = 40962;
constexpr uint16_t kPixelYDimension = 40963;
constexpr uint16_t kFlashEnergy = 41483;
constexpr uint16_t kFocalPlaneXResolution = 41486;
constexpr uint16_t kFocalPlaneYResolution = 41487;
constexpr uint16_t kFocalPlaneResolutionUnit = 41488;
constexpr uint16_t kSubjectLocation = 41492;
constexpr uint16_t kExposureIndex = 41493;
constexpr uint16_t kSensingMethod = 41495;
constexpr uint16_t kFileSource = 41728;
constexpr uint16_t kSceneType = 41729;
}  // namespace tag

// One 12-byte directory entry, as walkIfd takes it apart: tag at +0, type at +2, count at +4 and
// the value field at +8.
struct Entry {
  uint16_t tag;
  uint16_t type;
  uint32_t count;
  uint64_t field;  // position of the 4-byte value field
};

// Unknown types count as one byte, so such an entry with a count of four or less is taken as lying
// inline.
uint64_t typeSize(uint16_t type) {
  switch (type) {
    case kShort: case kSShort: return 2;
    case kLong: case kSLong: case kFloat: return 4;
    case kRational: case kSRational: case kDouble: return 8;
    default: return 1;  // kByte, kAscii, kSByte, kUndefined and unknown types
  }
}

// Where the entry's values lie.
uint64_t dataPosition(Tiff& t, const Entry& e) {
  // The product is formed in 64 bits, so a count near 2^32 times 8 cannot wrap. An ASCII entry of
  // count 4 lies in the field itself; one of count 20 lies at the offset the field holds. A failed
  // offset read returns 0 with failed set.
  return uint64_t(e.count) * typeSize(e.type) <= 4 ? e.field : t.u32(e.field);
}

// The entry's first value as an integer, read at the width its type gives.
uint32_t firstValue(Tiff& t, const Entry& e) {
  // Reads the value field itself, which suits inline values. In big-endian order a SHORT lies in
  // the field's first two bytes, and u16 at e.field reads exactly those.
  switch (e.type) {
    case kByte: case kAscii: case kSByte: case kUndefined: return t.u8(e.field);
    case kShort: case kSShort: return t.u16(e.field);
    default: return t.u32(e.field);
  }
}

// The value field holds the offset of two LONGs, numerator then denominator. The output is left as
// it was when any of the three reads fails.
void readRational(Tiff& t, const Entry& e, EXIFRATIONAL& out) {
  uint64_t pos = t.u32(e.field);
  uint32_t num = t.u32(pos);
  uint32_t den = t.u32(pos + 4);
  if (!t.failed) out = EXIFRATIONAL{num, den};
}

// Copies count bytes at pos as a text into a field of cap bytes: up to the first NUL,
// cut to cap - 1 bytes (or cap bytes when terminated is false), the rest zero.
void copyText(Tiff& t, uint64_t pos, uint64_t count, char* out, size_t cap, bool terminated = true) {
  // The field is cleared first, so even a read that fails at its first byte leaves an empty text.
  // With cap 32 and count 100, at most 31 bytes are copied and the last byte stays 0.
  // Unterminated, all 8 bytes of an 8-byte field may be filled.
  std::memset(out, 0, cap);
  uint64_t n = std::min<uint64_t>(count, terminated ? cap - 1 : cap);
  for (uint64_t i = 0; i < n; ++i) {
    uint8_t b = t.u8(pos + i);
    if (t.failed || b == 0) break;
    out[i] = static_cast<char>(b);
  }
}

void copyEntryText(Tiff& t, const Entry& e, char* out, size_t cap) {
  // An entry with no values leaves the field as it was, without clearing it.
  if (e.count == 0) return;
  copyText(t, dataPosition(t, e), e.count, out, cap);
}

// Walks one directory: its entry count, then each entry. Returns the position of the
// next-directory offset behind the entries.
template <class Handler>
uint64_t walkIfd(Tiff& t, uint64_t pos, Handler&& handle) {
  // The entry count is 16 bits, so at most 65535 entries. Entry i starts at pos + 2 + 12 * i; with
  // pos 8, entry 3 starts at 46. The returned position is computed even when the walk stops early,
  // so callers test failed before reading there.
  uint16_t count = t.u16(pos);
  for (uint32_t i = 0; i < count && !t.failed; ++i) {
    uint64_t p = pos + 2 + 12 * uint64_t(i);
    Entry e{t.u16(p), t.u16(p + 2), t.u32(p + 4), p + 8};
    // An entry whose own 12 bytes run past the end is never handed to the handler.
    if (t.failed) break;
    handle(e);
  }
  return pos + 2 + 12 * uint64_t(count);
}

// IFD1's thumbnail offset and byte count. The flags record that each read succeeded, so a stored 0
// is not mistaken for a missing tag.
struct Thumbnail {
  bool haveOffset = false, haveLength = false;
  uint32_t offset = 0, length = 0;
};

// The next-directory position returned by walkIfd is ignored here, so only this one Exif directory
// is read.
void readSubIfd(Tiff& t, uint64_t pos, EXIFINFO& x) {
  walkIfd(t, pos, [&](const Entry& e) {
    switch (e.tag) {
      case tag::kExposureTime: readRational(t, e, x.ExposureTime); break;
      case tag::kFNumber: readRational(t, e, x.FNumber); break;
      case tag::kCompressedBitsPerPixel: readRational(t, e, x.CompressedBitsPerPixel); break;
      case tag::kShutterSpeedValue: readRational(t, e, x.ShutterSpeedValue); break;
      case tag::kApertureValue: readRational(t, e, x.ApertureValue); break;
      case tag::kBrightnessValue: readRational(t, e, x.BrightnessValue); break;
      case tag::kExposureBiasValue: readRational(t, e, x.ExposureBiasValue); break;
      case tag::kMaxApertureValue: readRational(t, e, x.MaxApertureValue); break;
      case tag::kSubjectDistance: readRational(t, e, x.SubjectDistance); break;
      case tag::kFocalLength: readRational(t, e, x.FocalLength); break;
      case tag::kFlashEnergy: readRational(t, e, x.FlashEnergy); break;
      case tag::kFocalPlaneXResolution: readRational(t, e, x.FocalPlaneXResolution); break;
      case tag::kFocalPlaneYResolution: readRational(t, e, x.FocalPlaneYResolution); break;
      case tag::kExposureIndex: readRational(t, e, x.ExposureIndex); break;
      case tag::kExposureProgram: x.ExposureProgram = static_cast<uint16_t>(firstValue(t, e)); break;
      case tag::kMeteringMode: x.MeteringMode = static_cast<uint16_t>(firstValue(t, e)); break;
      case tag::kLightSource: x.LightSource = static_cast<uint16_t>(firstValue(t, e)); break;
      case tag::kFlash: x.Flash = static_cast<uint16_t>(firstValue(t, e)); break;
      case tag::kColorSpace: x.ColorSpace = static_cast<uint16_t>(firstValue(t, e)); break;
      case tag::kFocalPlaneResolutionUnit: x.FocalPlaneResolutionUnit = static_cast<uint16_t>(firstValue(t, e)); break;
      case tag::kSensingMethod: x.SensingMethod = static_cast<uint16_t>(firstValue(t, e)); break;
      case tag::kISOSpeedRatings:
        // With several values the field keeps whatever it held before.
        if (e.count == 1) x.ISOSpeedRatings = static_cast<uint16_t>(firstValue(t, e));
        break;
      case tag::kPixelXDimension: x.PixelXDimension = firstValue(t, e); break;
      case tag::kPixelYDimension: x.PixelYDimension = firstValue(t, e); break;
      case tag::kSubjectLocation:
        // Two SHORTs, x then y.
        if (e.type == kShort) {
          // Two SHORTs fill exactly four bytes, so dataPosition finds them in the value field
          // itself.
          uint64_t p = dataPosition(t, e);
          x.SubjectLocationX = t.u16(p);
          x.SubjectLocationY = e.count >= 2 ? t.u16(p + 2) : 0;
        } else {
          // Any other type is split from the field's 32-bit value, taken in the payload's byte
          // order: the low half is x and the high half is y. For example, 0x00C80064 gives x 100
          // and y 200.
          uint32_t v = t.u32(e.field);
          x.SubjectLocationX = static_cast<uint16_t>(v);
          x.SubjectLocationY = static_cast<uint16_t>(v >> 16);
        }
        break;
      case tag::kFileSource: x.FileSource = static_cast<uint8_t>(firstValue(t, e)); break;
      case tag::kSceneType: x.SceneType = static_cast<uint8_t>(firstValue(t, e)); break;
      // The four bytes are always read from the field itself, as text.
      case tag::kExifVersion: copyText(t, e.field, 4, x.ExifVersion, sizeof x.ExifVersion); break;
      case tag::kFlashpixVersion: copyText(t, e.field, 4, x.FlashpixVersion, sizeof x.FlashpixVersion); break;
      case tag::kComponentsConfiguration:
        std::memset(x.ComponentsConfiguration, 0, sizeof x.ComponentsConfiguration);
        for (int i = 0; i < 4; ++i) {
          // Adding 0x30 turns the byte values 1, 2, 3 and 0 into the digits '1', '2', '3' and '0',
          // giving "1230".
          x.ComponentsConfiguration[i] = static_cast<char>(t.u8(e.field + i) + 0x30);
        }
        break;
      case tag::kSpectralSensitivity: copyEntryText(t, e, x.SpectralSensitivity, sizeof x.SpectralSensitivity); break;
      case tag::kDateTimeOriginal: copyEntryText(t, e, x.DateTimeOriginal, sizeof x.DateTimeOriginal); break;
      case tag::kDateTimeDigitized: copyEntryText(t, e, x.DateTimeDigitized, sizeof x.DateTimeDigitized); break;
      case tag::kMakerNote: copyEntryText(t, e, x.MakerNote, sizeof x.MakerNote); break;
      case tag::kSubSecTime: copyEntryText(t, e, x.SubSecTime, sizeof x.SubSecTime); break;
      case tag::kSubSecTimeOriginal: copyEntryText(t, e, x.SubSecTimeOriginal, sizeof x.SubSecTimeOriginal); break;
      case tag::kSubSecTimeDigitized: copyEntryText(t, e, x.SubSecTimeDigitized, sizeof x.SubSecTimeDigitized); break;
      case tag::kUserComment: {
        if (e.count == 0) break;
        // The first 8 bytes name the character code; the text follows.
        uint64_t p = dataPosition(t, e);
        copyText(t, p, std::min<uint32_t>(e.count, 8), x.UserCommentCode, sizeof x.UserCommentCode, false);
        std::memset(x.UserComment, 0, sizeof x.UserComment);
        // With a count of 20, the code takes bytes 0 to 7 and the text the remaining 12 bytes.
        // With 8 or fewer the text stays empty.
        if (e.count > 8 && !t.failed) copyText(t, p + 8, e.count - 8, x.UserComment, sizeof x.UserComment);
        break;
      }
      default: break;
    }
  });
}

// Shared by IFD0 and IFD1, with Block as the record that receives the values. IFD0 passes no
// Thumbnail, so its thumbnail tags are ignored. An Exif IFD pointer in either directory writes
// into the same x.
template <class Block>
uint64_t readIfd(Tiff& t, uint64_t pos, Block& b, EXIFINFO& x, Thumbnail* thumb) {
  return walkIfd(t, pos, [&](const Entry& e) {
    switch (e.tag) {
      case tag::kCompression: b.Compression = static_cast<uint16_t>(firstValue(t, e)); break;
      case tag::kOrientation: b.Orientation = static_cast<uint16_t>(firstValue(t, e)); break;
      case tag::kResolutionUnit: b.ResolutionUnit = static_cast<uint16_t>(firstValue(t, e)); break;
      case tag::kYCbCrPositioning: b.YCbCrPositioning = static_cast<uint16_t>(firstValue(t, e)); break;
      case tag::kXResolution: readRational(t, e, b.XResolution); break;
      case tag::kYResolution: readRational(t, e, b.YResolution); break;
      case tag::kImageDescription: copyEntryText(t, e, b.ImageDescription, sizeof b.ImageDescription); break;
      case tag::kMake: copyEntryText(t, e, b.Make, sizeof b.Make); break;
      case tag::kModel: copyEntryText(t, e, b.Model, sizeof b.Model); break;
      case tag::kSoftware: copyEntryText(t, e, b.Software, sizeof b.Software); break;
      case tag::kDateTime: copyEntryText(t, e, b.DateTime, sizeof b.DateTime); break;
      case tag::kArtist: copyEntryText(t, e, b.Artist, sizeof b.Artist); break;
      case tag::kCopyright: copyEntryText(t, e, b.Copyright, sizeof b.Copyright); break;
      case tag::kThumbnailOffset:
        if (thumb) {
          thumb->offset = firstValue(t, e);
          thumb->haveOffset = !t.failed;
        }
        break;
      case tag::kThumbnailLength:
        if (thumb) {
          thumb->length = firstValue(t, e);
          thumb->haveLength = !t.failed;
        }
        break;
      case tag::kExifIfd: {
        // The Exif directory's offset, like every position here, counts from the TIFF header at
        // data[0].
        uint64_t sub = t.u32(e.field);
        if (!t.failed) readSubIfd(t, sub, x);
        break;
      }
      default: break;
    }
  });
}

}  // namespace

void readExifTiff(const uint8_t* data, size_t length, EXIFINFO& out, std::vector<uint8_t>& thumbnail) {
  // A payload shorter than the 4-byte header, or one whose mark is neither form, returns here. It
  // leaves out and the thumbnail vector untouched.
  if (length < 4) return;
  Tiff t(data, length);
  if (data[0] == 'I' && data[1] == 'I' && data[2] == 0x2A && data[3] == 0) {
    t.bigEndian = false;
  } else if (data[0] == 'M' && data[1] == 'M' && data[2] == 0 && data[3] == 0x2A) {
    t.bigEndian = true;
  } else {
    return;
  }
  Thumbnail thumb;
  // IFD0's offset lies at byte 4; 0 means there is no directory.
  uint64_t ifd0 = t.u32(4);
  if (!t.failed && ifd0 != 0) {
    uint64_t next = readIfd(t, ifd0, out.Ifd0, out, nullptr);
    // The next-directory offset lies right behind IFD0's entries; 0 there means there is no IFD1.
    uint64_t ifd1 = t.failed ? 0 : t.u32(next);
    // Only the first two directories are read.
    if (!t.failed && ifd1 != 0) readIfd(t, ifd1, out.Ifd1, out, &thumb);
  }
  // Cleared only after a valid header, so no earlier thumbnail carries over into this payload's
  // result.
  thumbnail.clear();
  // The thumbnail is taken once its directory is read, whichever of its two tags came
  // first, and only as far as the data holds it.
  if (thumb.haveOffset && thumb.haveLength && thumb.offset < length) {
    // Testing the offset against length first keeps length - offset positive. With length 1000,
    // offset 900 and a declared length of 500, only 100 bytes are kept.
    size_t n = std::min<size_t>(thumb.length, length - thumb.offset);
    thumbnail.assign(data + thumb.offset, data + thumb.offset + n);
  }
}

}  // namespace qm6jpeg
