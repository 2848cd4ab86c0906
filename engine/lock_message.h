// The message that tells the user why a lock could not be taken (platform/lock_file.h):
// what cannot be done, why, and the lock file's path on a line of its own, so that the
// user can find what lies in its place.
#pragma once

#include <string>

namespace platform {
struct LockFailure;
}

namespace engine {

class MLang;

// The text of `headingKey` (what cannot be done: the program cannot start, the pictures
// are not mailed), then the text for the failure's reason, then the path.
std::string LockFailureMessage(const MLang& lang, const char* headingKey, const platform::LockFailure& failure);

}  // namespace engine
