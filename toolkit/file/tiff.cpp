// TIFF files through libtiff: the first picture of the file, read as RGB and turned
// upright as its orientation tag says. libtiff's RGBA reader decides the colours of every
// kind (grey, palette, RGB, CMYK, YCbCr, CIE Lab, LogLuv; 1 to 16 bits); its conversion
// routines are handed the file's data a piece at a time (a row, or a strip where rows
// cannot be read alone, or a tile) and each piece goes on upright to the sink, so that
// besides the picture only one piece and its colours are held.
//
// Alpha: a picture whose extra sample is alpha is laid over white, as colour multiplied
// by alpha (associated alpha: c + (1 - a) white) or as colour (unassociated), so that both
// show what the same picture without alpha would show over white.
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "platform/read_file.h"
#include "toolkit/dib/alpha.h"
#include "toolkit/dib/dib.h"
#include "toolkit/file/formats.h"
#include "toolkit/file/qm6file.h"

namespace qm6file {

namespace {

// The most libtiff may take at once while it reads a directory, before a picture's size
// is known; far beyond what the tag arrays of any file need.
constexpr tmsize_t kDirectoryAllocation = tmsize_t{64} << 20;

struct Closer {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using Tiff = std::unique_ptr<TIFF, Closer>;

// libtiff reports to standard error unless told otherwise. It refuses to allocate more
// than `largestAllocation` bytes at once.
Tiff openTiff(const std::string& path, tmsize_t largestAllocation) {
  static std::once_flag once;
  std::call_once(once, [] {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
  });
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (!options) return nullptr;
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, largestAllocation);
  // Opened as every file to read is opened (see platform/read_file.h); libtiff closes the
  // descriptor with the file, and leaves it to us when it refuses the file.
  const int fd = platform::openToRead(path);
  Tiff tif(fd < 0 ? nullptr : TIFFFdOpenExt(fd, path.c_str(), "r", options));
  if (fd >= 0 && !tif) ::close(fd);
  TIFFOpenOptionsFree(options);
  return tif;
}

// The codings whose data (of a strip or tile) is bounded by its size:
//   none       1 byte a byte: the data is the samples;
//   PackBits   128 bytes for 16 bits: a run repeats one byte at most 128 times;
//   LZW        4096 bytes for 9 bits: a code takes at least 9 bits and names one of 4096
//              table entries, each one byte longer than an earlier one;
//   Deflate    258 bytes for 2 bits: the longest match, with a length code and a distance
//              code of at least one bit each;
//   Zstandard  128 KiB for 32 bits: a block gives at most 128 KiB and takes at least four
//              bytes (three of head and one of content);
//   CCITT      a row for one bit: every row takes at least one code;
//   JPEG       an 8 x 8 block of one component for one bit: every block takes at least one
//              Huffman code (with chroma subsampling a chroma block stands for up to 4 x 4
//              blocks of pixels); arithmetic-coded streams, which TIFF writers do not make,
//              are held to the same;
//   SGILog     129 bytes of one byte plane for 16 bits: a run repeats one byte at most 129
//              times; a pixel is 4 such planes (LogLuv) or 2 (LogL);
//   SGILog24   a pixel for 24 bits.
// Every other coding (LZMA, WebP, JBIG, LERC and the rest) can code any amount of data in
// a few bytes: no size of file bounds their pictures, and they are not read.
// `rowBytes` is the decoded bytes of one coded row, `blockBytes` the most the pixels of a
// JPEG block decode to, `pixelBytes` the decoded bytes of a pixel and `logPlanes` the byte
// planes of an SGILog pixel.
struct Decoded {
  uint64_t rowBytes, blockBytes, pixelBytes, logPlanes;
};
Expansion expansionOf(uint16_t compression, const Decoded& d) {
  const uint64_t rowBytes = d.rowBytes, blockBytes = d.blockBytes;
  switch (compression) {
    case COMPRESSION_NONE: return {1, 8};
    case COMPRESSION_PACKBITS: return {128, 16};
    case COMPRESSION_LZW: return {4096, 9};
    case COMPRESSION_ADOBE_DEFLATE: case COMPRESSION_DEFLATE: return kDeflate;
    case COMPRESSION_ZSTD: return {uint64_t{128} << 10, 32};
    case COMPRESSION_CCITTRLE: case COMPRESSION_CCITTFAX3: case COMPRESSION_CCITTFAX4: return {rowBytes, 1};
    case COMPRESSION_OJPEG: case COMPRESSION_JPEG: return {blockBytes, 1};
    case COMPRESSION_SGILOG: return {129 * d.pixelBytes, 16 * d.logPlanes};
    case COMPRESSION_SGILOG24: return {d.pixelBytes, 24};
    default: return {};
  }
}

// The most libtiff allocates at once to read the picture, when the file can hold the
// decoded data its head declares; 0 when it cannot, or when the picture is refused for
// its size or coding.
uint64_t workNeeded(TIFF* tif, uint64_t fileSize) {
  uint32_t w = 0, h = 0;
  uint16_t compression = COMPRESSION_NONE, samples = 1, bits = 1, planar = PLANARCONFIG_CONTIG;
  uint16_t photometric = PHOTOMETRIC_MINISWHITE, hSample = 1, vSample = 1;
  if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h) ||
      !qm6dib::sizeAllowed(w, h)) {
    return 0;
  }
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  if (photometric == PHOTOMETRIC_YCBCR) TIFFGetFieldDefaulted(tif, TIFFTAG_YCBCRSUBSAMPLING, &hSample, &vSample);
  const uint64_t planes = planar == PLANARCONFIG_SEPARATE ? samples : 1;
  const bool tiled = TIFFIsTiled(tif);
  // The decoded data: whole tiles, or the rows of each plane; and one piece (a strip
  // or tile) with its pixels.
  uint64_t decoded, piece, piecePixels, rowBytes;
  if (tiled) {
    uint32_t tw = 0, tl = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &tl);
    piece = TIFFTileSize64(tif);
    decoded = piece * TIFFNumberOfTiles(tif);
    piecePixels = uint64_t{tw} * tl;
    rowBytes = TIFFTileRowSize64(tif);
  } else {
    uint32_t rows = h;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows);
    piece = TIFFStripSize64(tif);
    decoded = planes * TIFFVStripSize64(tif, h);
    piecePixels = uint64_t{w} * std::min(rows, h);
    rowBytes = TIFFScanlineSize64(tif);
  }
  if (decoded == 0 || piece == 0 || rowBytes == 0) return 0;
  // A CCITT coding takes one-bit samples only, and a JPEG stream at most the 10
  // components the JPEG library decodes.
  const bool ccitt = compression == COMPRESSION_CCITTRLE || compression == COMPRESSION_CCITTFAX3 ||
                     compression == COMPRESSION_CCITTFAX4;
  const bool jpeg = compression == COMPRESSION_OJPEG || compression == COMPRESSION_JPEG;
  if ((ccitt && (samples != 1 || bits != 1)) || (jpeg && (samples / planes > 10 || bits > 16))) return 0;
  // A JPEG block of the coarsest component: 64 samples, each standing for up to
  // hSample x vSample pixels of `samples` samples (of two bytes beyond 8 bits).
  const uint64_t blockBytes = 64 * uint64_t{hSample} * vSample * (samples / planes) * (bits > 8 ? 2 : 1);
  // (LogLuv pixels are four byte planes, LogL ones two.)
  const uint64_t pixelBytes = (uint64_t{bits} * (samples / planes) + 7) / 8;
  const Expansion e = expansionOf(compression, {rowBytes, blockBytes, pixelBytes, photometric == PHOTOMETRIC_LOGL ? 2u : 4u});
  if (e.bytes == 0) return 0;
  if (!canHold(fileSize, e, static_cast<unsigned __int128>(decoded) * 8)) return 0;
  // Separate planes are read three or four at a time; a JPEG piece may decode to
  // three bytes a pixel whatever its samples.
  const uint64_t largest = 4 * std::max(piece, 4 * piecePixels) + kDirectoryAllocation;
  return largest > static_cast<uint64_t>(TIFF_TMSIZE_T_MAX) ? 0 : largest;
}

uint16_t typeOfCompression(uint16_t c) {
  switch (c) {
    case COMPRESSION_NONE: return QM_TYPE_TIFF;
    case COMPRESSION_CCITTRLE: case COMPRESSION_CCITTFAX3: case COMPRESSION_CCITTFAX4: return QM_TYPE_TIFF_CCITT;
    case COMPRESSION_LZW: return QM_TYPE_TIFF_LZW;
    case COMPRESSION_OJPEG: case COMPRESSION_JPEG: return QM_TYPE_TIFF_JPEG;
    case COMPRESSION_PACKBITS: return QM_TYPE_TIFF_PACKBITS;
    case COMPRESSION_ADOBE_DEFLATE: case COMPRESSION_DEFLATE: return QM_TYPE_TIFF_DEFLATE;
    default: return QM_TYPE_TIFF_OTHER;
  }
}

// The file's orientation (1 to 8, as the Exif orientation counts).
uint16_t orientationOf(TIFF* tif) {
  uint16_t orientation = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
  return qm6dib::knownOrientation(orientation);
}

}  // namespace

bool describeTiff(const std::string& path, Description& d) {
  const Tiff tif = openTiff(path, kDirectoryAllocation);
  if (!tif) return false;
  uint32_t w = 0, h = 0;
  uint16_t bits = 1, samples = 1, compression = COMPRESSION_NONE;
  const bool ok = TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w) && TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_COMPRESSION, &compression);
  const bool swapped = qm6dib::sidesSwapped(orientationOf(tif.get()));
  if (!ok || w < 1 || h < 1 || w > 0x7FFFFFFF || h > 0x7FFFFFFF) return false;
  d.width = static_cast<int32_t>(swapped ? h : w);
  d.height = static_cast<int32_t>(swapped ? w : h);
  d.bitCount = static_cast<uint16_t>(std::min(uint32_t{bits} * samples, uint32_t{0xFFFF}));
  d.type = typeOfCompression(compression);
  return true;
}

namespace {

enum class Alpha { None, Premultiplied, Straight };

// Whether the file's alpha is unassociated. Such a file is then told to libtiff as
// associated, so that its conversion routines give the colours as stored (they would
// multiply them by alpha) and the colour is laid over white here by the one rule.
bool tellStraightAlphaAsAssociated(TIFF* tif) {
  uint16_t count = 0;
  uint16_t* kinds = nullptr;
  if (!TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &count, &kinds) || count < 1 || !kinds ||
      kinds[0] != EXTRASAMPLE_UNASSALPHA) {
    return false;
  }
  std::vector<uint16_t> told(kinds, kinds + count);
  told[0] = EXTRASAMPLE_ASSOCALPHA;
  return TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, count, told.data()) != 0;
}

// libtiff's RGBA reader set up for the file: the conversion routine its kind takes.
class Rgba {
 public:
  explicit Rgba(TIFF* tif) {
    char message[1024];
    ok_ = TIFFRGBAImageOK(tif, message) && TIFFRGBAImageBegin(&img_, tif, 0, message);
  }
  ~Rgba() {
    if (ok_) TIFFRGBAImageEnd(&img_);
  }
  Rgba(const Rgba&) = delete;
  Rgba& operator=(const Rgba&) = delete;
  bool ok() const { return ok_; }
  TIFFRGBAImage& img() { return img_; }

 private:
  TIFFRGBAImage img_{};
  bool ok_ = false;
};

// Pieces of the stored picture, converted to A, B, G, R pixels, handed on upright as
// blue, green, red with alpha laid over white.
class Upright {
 public:
  Upright(qm6dib::PixelSink& sink, uint16_t orientation, uint32_t w, uint32_t h, Alpha alpha)
      : sink_(sink), orientation_(orientation), w_(static_cast<int32_t>(w)), h_(static_cast<int32_t>(h)),
        alpha_(alpha), bgra_(4 * size_t{w}) {}

  // `rows` rows of `cols` pixels at (x, y) of the stored picture, `stride` pixels apart.
  void put(const uint32_t* raster, uint32_t stride, uint32_t x, uint32_t y, uint32_t cols, uint32_t rows) {
    for (uint32_t r = 0; r < rows; ++r) {
      const uint32_t* s = raster + size_t{r} * stride;
      uint8_t* o = bgra_.data();
      for (uint32_t i = 0; i < cols; ++i, o += 4) {
        o[0] = static_cast<uint8_t>(TIFFGetB(s[i]));
        o[1] = static_cast<uint8_t>(TIFFGetG(s[i]));
        o[2] = static_cast<uint8_t>(TIFFGetR(s[i]));
        o[3] = alpha_ == Alpha::None ? 255 : static_cast<uint8_t>(TIFFGetA(s[i]));
      }
      qm6dib::layOver(bgra_.data(), bgra_.data(), cols, qm6dib::Background{}, alpha_ == Alpha::Premultiplied);
      const qm6dib::Run at = qm6dib::uprightRun(orientation_, static_cast<int32_t>(x), static_cast<int32_t>(y + r), w_, h_);
      sink_.put(at.x, at.y, at.dx, at.dy, bgra_.data(), static_cast<int32_t>(cols));
    }
  }

 private:
  qm6dib::PixelSink& sink_;
  uint16_t orientation_;
  int32_t w_, h_;
  Alpha alpha_;
  std::vector<uint8_t> bgra_;
};

// The samples a separate-planes picture's conversion takes: the colour planes (one for
// grey and palette pictures) and the alpha plane behind them.
std::vector<uint16_t> planesRead(const TIFFRGBAImage& img) {
  const bool oneColour = img.photometric == PHOTOMETRIC_MINISWHITE || img.photometric == PHOTOMETRIC_MINISBLACK ||
                         img.photometric == PHOTOMETRIC_PALETTE;
  const uint16_t colours = oneColour ? 1 : 3;
  std::vector<uint16_t> planes;
  for (uint16_t s = 0; s < colours; ++s) planes.push_back(s);
  if (img.alpha) planes.push_back(colours);
  return planes;
}

// One piece's data: a buffer per plane read (one for contiguous samples).
struct Piece {
  std::vector<uint16_t> samples;
  std::vector<std::vector<uint8_t>> planes;
  Piece(TIFFRGBAImage& img, uint64_t bytes)
      : samples(img.isContig ? std::vector<uint16_t>{0} : planesRead(img)), planes(samples.size()) {
    for (auto& p : planes) p.assign(static_cast<size_t>(bytes), 0);
  }
  uint8_t* plane(size_t k, uint64_t at) { return planes[std::min(k, planes.size() - 1)].data() + at; }
};

// The subsampling of a YCbCr picture whose samples libtiff hands on as stored (1 x 1 for
// every other picture, and for JPEG data libtiff turns into RGB).
struct Sampling {
  uint32_t h = 1, v = 1;
  bool subsampled() const { return h > 1 || v > 1; }
};
Sampling samplingOf(TIFF* tif, const TIFFRGBAImage& img) {
  uint16_t h = 1, v = 1;
  if (img.photometric == PHOTOMETRIC_YCBCR) TIFFGetFieldDefaulted(tif, TIFFTAG_YCBCRSUBSAMPLING, &h, &v);
  return {std::max<uint32_t>(1, h), std::max<uint32_t>(1, v)};
}

// How libtiff's conversion routines walk a piece (a strip or tile) of `rows` rows: `group`
// rows at a time (a YCbCr picture's vertical subsampling; else 1), each group `groupBytes`
// of the data (a row, or a row of subsampling blocks). libtiff counts these bytes for the
// piece's width (a tile's, or the picture's) with the subsampling it hands the samples in;
// the piece's buffer holds every group whole, and its decoder is held to that buffer.
struct Walk {
  uint32_t group = 1;
  uint64_t groupBytes = 0;
  uint64_t pieceBytes(uint32_t rows) const { return (uint64_t{rows} + group - 1) / group * groupBytes; }
};
Walk walkOf(TIFF* tif, const TIFFRGBAImage& img, bool tiled) {
  Walk w;
  w.group = samplingOf(tif, img).v;
  w.groupBytes = tiled ? TIFFVTileSize64(tif, w.group) : TIFFVStripSize64(tif, w.group);
  return w;
}

// Converts rows [0, rows) of a piece and hands them on.
void convertPiece(TIFFRGBAImage& img, Piece& piece, const Walk& walk, uint32_t pieceWidth, uint32_t x, uint32_t y,
                  uint32_t cols, uint32_t rows, std::vector<uint32_t>& raster, Upright& out) {
  const auto skew = static_cast<int32_t>(pieceWidth - cols);
  for (uint32_t r = 0; r < rows; r += walk.group) {
    const uint32_t n = std::min(walk.group, rows - r);
    const uint64_t at = r / walk.group * walk.groupBytes;
    if (img.isContig) {
      img.put.contig(&img, raster.data(), x, y + r, cols, n, skew, skew, piece.plane(0, at));
    } else {
      const bool alpha = img.alpha != 0;
      uint8_t* colour[3] = {piece.plane(0, at), piece.plane(1, at), piece.plane(2, at)};
      if (piece.samples.size() <= 2) colour[1] = colour[2] = colour[0];
      img.put.separate(&img, raster.data(), x, y + r, cols, n, skew, skew, colour[0], colour[1], colour[2],
                       alpha ? piece.plane(piece.samples.size() - 1, at) : nullptr);
    }
    out.put(raster.data(), pieceWidth, x, y + r, cols, n);
  }
}

// A tiled picture, a tile at a time. A tile that cannot be read is converted from what
// the buffer holds, as libtiff's own reader does when it is not told to stop.
void readTiles(TIFF* tif, TIFFRGBAImage& img, Upright& out) {
  uint32_t tw = 0, tl = 0;
  TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
  TIFFGetField(tif, TIFFTAG_TILELENGTH, &tl);
  const Walk walk = walkOf(tif, img, true);
  Piece piece(img, walk.pieceBytes(tl));
  std::vector<uint32_t> raster(size_t{tw} * walk.group);
  for (uint32_t y = 0; y < img.height; y += tl) {
    for (uint32_t x = 0; x < img.width; x += tw) {
      for (size_t k = 0; k < piece.samples.size(); ++k) {
        std::vector<uint8_t>& p = piece.planes[k];
        TIFFReadEncodedTile(tif, TIFFComputeTile(tif, x, y, 0, piece.samples[k]), p.data(),
                            static_cast<tmsize_t>(p.size()));
      }
      convertPiece(img, piece, walk, tw, x, y, std::min(tw, img.width - x), std::min(tl, img.height - y), raster,
                   out);
    }
  }
}

// A picture in strips whose rows can be read one by one (contiguous samples, no
// subsampling to undo): a row at a time, however long its strips.
void readScanlines(TIFF* tif, TIFFRGBAImage& img, Upright& out) {
  const Walk walk{1, static_cast<uint64_t>(TIFFScanlineSize64(tif))};
  Piece piece(img, walk.groupBytes);
  std::vector<uint32_t> raster(img.width);
  for (uint32_t y = 0; y < img.height; ++y) {
    if (TIFFReadScanline(tif, piece.planes[0].data(), y, 0) < 0) {
      std::fill(piece.planes[0].begin(), piece.planes[0].end(), 0);
    }
    convertPiece(img, piece, walk, img.width, 0, y, img.width, 1, raster, out);
  }
}

// Strips of separate planes, or of subsampled YCbCr, read whole: a strip (of each plane)
// at a time.
void readStrips(TIFF* tif, TIFFRGBAImage& img, Upright& out) {
  uint32_t rowsPerStrip = img.height;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
  rowsPerStrip = std::clamp<uint32_t>(rowsPerStrip, 1, img.height);
  const Walk walk = walkOf(tif, img, false);
  Piece piece(img, walk.pieceBytes(rowsPerStrip));
  std::vector<uint32_t> raster(size_t{img.width} * walk.group);
  for (uint32_t y = 0; y < img.height; y += rowsPerStrip) {
    for (size_t k = 0; k < piece.samples.size(); ++k) {
      std::vector<uint8_t>& p = piece.planes[k];
      TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, y, piece.samples[k]), p.data(), static_cast<tmsize_t>(p.size()));
    }
    convertPiece(img, piece, walk, img.width, 0, y, img.width, std::min(rowsPerStrip, img.height - y), raster, out);
  }
}

}  // namespace

bool readTiff(const std::string& path, uint64_t fileSize, qm6dib::PixelSink& sink) {
  // A file that cannot hold the picture its head declares is refused before any memory
  // is taken for it; the head also tells how much libtiff may take at once for the
  // picture, which it is then held to.
  uint64_t largest = 0;
  {
    const Tiff head = openTiff(path, kDirectoryAllocation);
    if (!head || (largest = workNeeded(head.get(), fileSize)) == 0) return false;
  }
  const Tiff tif = openTiff(path, static_cast<tmsize_t>(largest));
  // (The file may have changed since its head was read.)
  if (!tif || workNeeded(tif.get(), fileSize) != largest) return false;
  const bool straight = tellStraightAlphaAsAssociated(tif.get());
  Rgba rgba(tif.get());
  if (!rgba.ok()) return false;
  TIFFRGBAImage& img = rgba.img();
  const uint16_t orientation = orientationOf(tif.get());
  const Alpha alpha = !img.alpha ? Alpha::None : straight ? Alpha::Straight : Alpha::Premultiplied;
  const bool swapped = qm6dib::sidesSwapped(orientation);
  const bool tiled = TIFFIsTiled(tif.get());
  const bool rowByRow = img.isContig && !samplingOf(tif.get(), img).subsampled();
  uint32_t rowsAtOnce = 1;
  if (tiled) TIFFGetField(tif.get(), TIFFTAG_TILELENGTH, &rowsAtOnce);
  // A picture turned across the diagonal fills a column of the upright picture with each
  // stored row.
  const uint32_t uprightHeight = swapped ? img.width : img.height;
  if (!sink.begin(static_cast<int32_t>(swapped ? img.height : img.width), static_cast<int32_t>(uprightHeight),
                  static_cast<int32_t>(swapped ? uprightHeight : std::max<uint32_t>(rowsAtOnce, 1)))) {
    return false;
  }
  Upright out(sink, orientation, img.width, img.height, alpha);
  if (tiled) {
    readTiles(tif.get(), img, out);
  } else if (rowByRow) {
    readScanlines(tif.get(), img, out);
  } else {
    readStrips(tif.get(), img, out);
  }
  return true;
}

}  // namespace qm6file
