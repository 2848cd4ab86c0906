// Inside the toolkit's readers: the one rule for pictures with transparent parts. The
// libraries' pictures have no alpha, so a reader lays each pixel that is not fully opaque
// over a background colour: the file's own where it gives one (a PNG's bKGD chunk), white
// otherwise. A fully opaque pixel keeps its colour exactly; a fully transparent one is
// the background.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace qm6dib {

// Blue, green, red.
struct Background {
  uint8_t bgr[3] = {255, 255, 255};
};

// A colour stored as it is (unassociated alpha): c a + bg (1 - a), rounded.
inline uint8_t over(uint8_t c, uint8_t a, uint8_t bg) {
  return static_cast<uint8_t>((unsigned{c} * a + unsigned{bg} * (255u - a) + 127) / 255);
}
// A colour stored multiplied by its alpha (associated alpha): c + bg (1 - a), rounded;
// a colour that claims more than its alpha allows stops at 255.
inline uint8_t overPremultiplied(uint8_t c, uint8_t a, uint8_t bg) {
  return static_cast<uint8_t>(std::min(255u, c + (unsigned{bg} * (255u - a) + 127) / 255));
}

// n pixels of blue, green, red and alpha laid over the background as blue, green, red
// (`out` may be `bgra`).
inline void layOver(const uint8_t* bgra, uint8_t* out, size_t n, const Background& bg, bool premultiplied) {
  for (size_t i = 0; i < n; ++i, bgra += 4, out += 3) {
    const uint8_t a = bgra[3];
    for (int c = 0; c < 3; ++c) {
      out[c] = a == 255 ? bgra[c] : premultiplied ? overPremultiplied(bgra[c], a, bg.bgr[c]) : over(bgra[c], a, bg.bgr[c]);
    }
  }
}

}  // namespace qm6dib
