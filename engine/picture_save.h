// The file library's writers as the program calls them: a failure's reason, which the
// library hands out in errno, is recorded for the file (platform::takeWriteFailure) so that
// the message of the command that saved it can tell it.
#pragma once

#include <string>

#include "platform/atomic_file.h"
#include "toolkit/file/qm6file.h"

namespace engine {

inline bool SavePictureBmp(const std::string& path, QmHandle picture) {
  return platform::takeOverWriteFailure(path, [&] { return ImageFileSaveBmp(path.c_str(), picture) != 0; });
}

inline bool SavePictureJpeg(const std::string& path, QmHandle picture, int32_t progressive, int32_t quality,
                            int32_t sampling) {
  return platform::takeOverWriteFailure(
      path, [&] { return ImageFileSaveJpeg(path.c_str(), picture, progressive, quality, sampling, "") != 0; });
}

}  // namespace engine
