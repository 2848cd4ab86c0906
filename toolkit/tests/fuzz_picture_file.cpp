// The toolkit's own readers (BMP, PCX, and the heads of GIF, PNG and FlashPix files) on
// any bytes: a picture or none, never a read outside the data; read whole and scaled.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "toolkit/file/formats.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> file(data, data + size);
  const uint8_t* p = file.data();
  const qm6file::ReadAt read = [&](uint64_t at, void* buffer, size_t n) -> size_t {
    if (at >= size) return 0;
    const size_t k = static_cast<size_t>(std::min<uint64_t>(n, size - at));
    std::memcpy(buffer, p + at, k);
    return k;
  };
  const qm6file::FileView view{p, std::min<size_t>(size, 4096), size, read};
  qm6file::Description d;
  qm6file::recognise(p, size);
  qm6file::describeBmp(view, d);
  qm6file::describePcx(p, size, d);
  qm6file::describeGif(p, size, d);
  qm6file::describePng(p, size, d);
  qm6file::describeFpx(p, size, read, d);
  // Pictures above a few million pixels are only described, so that one input is read
  // in moments.
  for (bool bmp : {true, false}) {
    if (!(bmp ? qm6file::describeBmp(view, d) : qm6file::describePcx(p, size, d))) continue;
    if (int64_t{d.width} * d.height > (int64_t{4} << 20)) continue;
    qm6dib::PictureSink whole;
    qm6dib::ScalingSink scaled(7, 5);
    if (bmp) {
      if (qm6file::readBmp(view, whole)) QmGlobalFree(whole.finish());
      if (qm6file::readBmp(view, scaled)) QmGlobalFree(scaled.finish());
    } else {
      if (qm6file::readPcx(view, whole)) QmGlobalFree(whole.finish());
      if (qm6file::readPcx(view, scaled)) QmGlobalFree(scaled.finish());
    }
  }
  return 0;
}
