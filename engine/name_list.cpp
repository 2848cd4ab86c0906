/*
 * Builds the text of messages that name files, from MLang lookups. NamesMessage keeps any list to
 * kNamesShown names and counts the rest, and the other functions choose the heading and pass it
 * in.
 */
#include "engine/name_list.h"

#include <cerrno>
#include <cstring>

#include "engine/lang.h"
#include "platform/atomic_file.h"
#include "toolkit/file/qm6file.h"

namespace engine {

std::string NamesMessage(const MLang& lang, const std::string& heading, const std::vector<std::string>& names) {
  std::string text = heading;
  for (size_t i = 0; i < names.size() && i < kNamesShown; ++i) text += "\n" + names[i];
  // Seven names show five, then a line with the MSG_MORE1 text, "2" and the MSG_MORE2 text;
  // exactly five names add no count line.
  if (names.size() > kNamesShown) {
    text.append(1, '\n').append(lang.GetMsg("MSG_MORE1").toStdString());
    text.append(std::to_string(names.size() - kNamesShown)).append(lang.GetMsg("MSG_MORE2").toStdString());
  }
  return text;
}

std::vector<std::string> NotAddedMessages(const MLang& lang, const std::vector<std::string>& files) {
  const char* module = nullptr;
  std::vector<std::string> needModule, rest;
  for (const std::string& file : files) {
    const char* missing = ImageFileMissingModule(file.c_str());
    // module keeps the last name reported, and the single JPEG message names only that module for
    // every file in its list.
    if (missing) module = missing;
    (missing ? needModule : rest).push_back(file);
  }
  // When both lists are empty there are no messages; when both have files, the JPEG message comes
  // first.
  std::vector<std::string> messages;
  if (!needModule.empty()) {
    messages.push_back(NamesMessage(lang,
                                    lang.GetMsg("MSG_NOJPEG1").toStdString() + "\n" + module + "\n" +
                                        lang.GetMsg("MSG_NOJPEG2").toStdString(),
                                    needModule));
  }
  if (!rest.empty()) messages.push_back(NamesMessage(lang, lang.GetMsg("MSG_NOTADDED").toStdString(), rest));
  return messages;
}

std::string WriteFailureReason(const MLang& lang, int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return lang.GetMsg("MSG_ERR_ACCESS").toStdString();
    case ENOSPC:
    case EDQUOT:
      return lang.GetMsg("MSG_ERR_NOSPACE").toStdString();
    case EROFS:
      return lang.GetMsg("MSG_ERR_READONLY").toStdString();
    case ENAMETOOLONG:
      return lang.GetMsg("MSG_ERR_NAMELONG").toStdString();
    default:
      return std::strerror(error);
  }
}

std::string SaveFailedMessage(const MLang& lang) {
  std::string text = lang.GetMsg("MSG_SAVE_ERR").toStdString();
  const platform::WriteFailure failure = platform::takeWriteFailure();
  // An error of 0 means no failure was recorded, and only the heading is returned. Otherwise the
  // path runs straight into the MSG_SAVE_WHY text, followed by the reason.
  if (failure.error != 0) {
    text += "\n" + failure.path + lang.GetMsg("MSG_SAVE_WHY").toStdString() + WriteFailureReason(lang, failure.error);
  }
  return text;
}

}  // namespace engine
