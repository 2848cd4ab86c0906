// Messages that name files: what could not be added to the album (and why, where the JPEG
// module is missing), a file that could not be saved and why, which pictures the mail
// program could not find. A few names are shown, one a line, and the rest are
// counted, so that a long list never makes a box taller than the screen.
#pragma once

#include <string>
#include <vector>

namespace engine {

class MLang;

// How many names a message shows before it counts the rest.
constexpr size_t kNamesShown = 5;

// `heading`, then the first kNamesShown names one a line, then the texts of "MSG_MORE1",
// the number of the names not shown and "MSG_MORE2" on a line of their own.
std::string NamesMessage(const MLang& lang, const std::string& heading, const std::vector<std::string>& names);

// The messages for files that could not be added: "MSG_NOJPEG1", the JPEG module's file
// name and "MSG_NOJPEG2" for the JPEG files that were refused because the module is
// missing, then "MSG_NOTADDED" for the rest; each with its names as NamesMessage gives them.
std::vector<std::string> NotAddedMessages(const MLang& lang, const std::vector<std::string>& files);

// Why a write failed (the system's error number), in the user's language for the reasons a
// user can do something about, else in the system's words.
std::string WriteFailureReason(const MLang& lang, int error);

// "MSG_SAVE_ERR", then on a line of its own the file whose write failed last and why
// (the failure recorded by the writer, which this takes: platform::takeWriteFailure): the
// reason in the user's language where the program knows it, else as the system words it.
// "MSG_SAVE_ERR" alone when no failure was recorded.
std::string SaveFailedMessage(const MLang& lang);

}  // namespace engine
