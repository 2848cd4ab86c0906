/*
 * Builds the message for a lock that could not be taken from three lines: the text of the heading
 * key, the text for the failure's reason, and the lock file's path.
 */
#include "lock_message.h"

#include "lang.h"
#include "platform/lock_file.h"

namespace engine {

namespace {

const char* reasonKey(platform::LockFailure::Reason reason) {
  switch (reason) {
    case platform::LockFailure::Reason::FolderInPlace: return TextKey("MSG_LOCK_FULLDIR");
    case platform::LockFailure::Reason::NotRemovable: return TextKey("MSG_LOCK_FOREIGN");
    // None and NotMade fall through to the general MSG_LOCK_NOFILE text.
    case platform::LockFailure::Reason::None:
    case platform::LockFailure::Reason::NotMade: break;
  }
  return TextKey("MSG_LOCK_NOFILE");
}

}  // namespace

std::string LockFailureMessage(const MLang& lang, const char* headingKey, const platform::LockFailure& failure) {
  return lang.GetMsg(headingKey).toStdString() + "\n" + lang.GetMsg(reasonKey(failure.reason)).toStdString() + "\n" +
         failure.path;
}

}  // namespace engine
