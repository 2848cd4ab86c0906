// The program's folders and the user's language, as the rest of the program asks for them.
#pragma once

#include <string>

namespace platform {

// The folder of the program file, ending in "/": the caption and style tables, the
// splash data, help files and the mail program lie there.
std::string appDir();

// The user's home folder (HOME), as its bytes, without a trailing "/" ("/" without one).
std::string homeFolder();
// The user's configuration folder: XDG_CONFIG_HOME, else the home folder's ".config".
std::string configFolder();

// The user's folders are the desktop's: those named in the user's folder list
// (user-dirs.dirs in the configuration folder), else "Documents" and "Desktop" in the home
// folder. Each is built from the bytes of HOME and of the list, so a name that is not
// UTF-8 keeps its bytes (Qt would decode it and could not name it again: qt_paths.h).

// The user's documents folder followed by "/ZEB/": the settings file and every
// temporary, working and list file. The folder is not created here.
std::string workDir();

// The user's desktop folder, without a trailing "/".
std::string desktopDir();

// `path` made whole against the current folder, for a program that runs in another folder
// and would take a name beginning with '-' for an option; as given where that fails.
std::string wholePath(const std::string& path);

// The user's language as the low byte of a language identifier, from the system
// locale: 17 Japanese, 12 French, 9 anything else.
int userLanguageId();

}  // namespace platform
