// The mail hand-off. The program sends no mail itself: it writes the list of the
// pictures' files, "IMG_LIST.DAT" in the work folder (one path a line, each line ending
// in CR LF), and starts the mail program "ZEB_RLM.EXE" from the program folder with the
// arguments "-f" and the list's path, without waiting for it. The two programs share the
// mail counter, the registry value "TIMES" under HKEY_LOCAL_MACHINE "Software\ZEB\RLM",
// which the mail program keeps; while it is 3 or more the hand-off is refused.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/lock_file.h"

class QWidget;

namespace engine {
class CImageOpe;
}

namespace workspace {

struct ListedPicture;

// The mail counter; 0 when the key or the value is missing.
uint32_t GetMailTimes();

// The lock file the mail programs take while they change the counter, beside the
// registry store: its name + ".times.lock".
std::string MailCounterLockPath();

// The counter's lock, waited for and held while the object lives (the store's folder is
// made when missing); when it cannot be taken, held() is false and failure() says why.
class MailCounterLock : public platform::HeldLock {
 public:
  MailCounterLock();
};

// The list's bytes: each path followed by CR LF.
std::string MailList(const std::vector<std::string>& files);

// Hands the pictures (in album order) to the mail program, or tells the user why not
// in a box owned by `owner`: the counter at 3 or more ("MSG_MAILOVER"), a counter lock
// that cannot be taken (the mail program could not count the mail, "MSG_MAILLOCK"), or no
// picture whose file could be made or a list that could not be written ("MSG_SAVE_ERR").
// A mail program that is missing or does not start is not reported.
void MailPictures(QWidget* owner, engine::CImageOpe& engine, const std::vector<ListedPicture>& pictures);

}  // namespace workspace
