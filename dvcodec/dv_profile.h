// The two DV systems, 525/60 and 625/50, in one table: what tells their frames and
// pictures apart (DIF sequences, frame sizes, lines, colour sampling, rate, the sizes of
// their pictures, the system tag of a DVF image). Header only, so that the modules that
// read, write or rebuild frames take the same facts as the codec.
#pragma once

#include <cstdint>

namespace zebdv {

struct DvProfile {
  int system;               // 525 or 625
  uint32_t sequences;       // DIF sequences of a frame
  int32_t lines;            // picture lines
  uint32_t frameBytes;      // a plain frame: sequences x 12,000
  uint32_t dvfBytes;        // a DVF image: its 32-byte head and sequences x 11,920
  int chromaFormat;         // 411 or 420
  int32_t chromaColumns;    // pixels of a line a colour-difference sample covers (4 or 2)
  int32_t chromaRows;       // lines it covers (1 or 2)
  int32_t squareWidth;      // the picture at square pixels, 4:3
  int32_t wideWidth;        // and 16:9
  uint32_t rateNumerator;   // frames a second, as a fraction
  uint32_t rateDenominator;
  char head[4];             // the system tag of a DVF image's head
};

inline constexpr DvProfile kDvProfiles[2] = {
    {525, 10, 480, 120000, 119232, 411, 4, 1, 640, 852, 30000, 1001, "SD5"},
    {625, 12, 576, 144000, 143072, 420, 2, 2, 768, 1024, 25, 1, "SD6"},
};

// The profile of a system: 625, else 525.
constexpr const DvProfile& dvProfile(int system) { return kDvProfiles[system == 625 ? 1 : 0]; }
// The profile of frames of `sequences` DIF sequences; null for another count.
constexpr const DvProfile* dvProfileOfSequences(uint32_t sequences) {
  for (const DvProfile& p : kDvProfiles) {
    if (p.sequences == sequences) return &p;
  }
  return nullptr;
}
// The profile a DVF image's head names by its system tag ("SD5" or "SD6" at byte 8,
// told apart by byte 10); null for another tag.
constexpr const DvProfile* dvProfileOfDvfHead(const uint8_t* head) {
  for (const DvProfile& p : kDvProfiles) {
    if (head[10] == uint8_t(p.head[2])) return &p;
  }
  return nullptr;
}

static_assert(kDvProfiles[0].frameBytes == kDvProfiles[0].sequences * 12000);
static_assert(kDvProfiles[1].frameBytes == kDvProfiles[1].sequences * 12000);
static_assert(kDvProfiles[0].dvfBytes == 32 + kDvProfiles[0].sequences * 11920);
static_assert(kDvProfiles[1].dvfBytes == 32 + kDvProfiles[1].sequences * 11920);

}  // namespace zebdv
