// Shared by the tests of the module's core: a JPEG held in memory read reduced, its header
// first, as the import's look-ahead reads a file's bytes.
#pragma once

#include <string>

#include "jpegmodule/scaled_load.h"

namespace jt {

inline QmHandle blockScaled(const std::string& bytes, unsigned d) {
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  qm6jpeg::Header header;
  return qm6jpeg::readBlockHeader(data, bytes.size(), header) ? qm6jpeg::readBlockScaled(data, bytes.size(), header, d)
                                                             : 0;
}

}  // namespace jt
