#pragma once
#include <string>

namespace helper {

// Folder codes of knownFolderPath; the numbers are the program's own and are stored nowhere.
enum KnownFolder : int {
    FolderDocuments = 5,
    FolderRoamingAppData = 26,
    FolderLocalAppData = 28,
    FolderProgramData = 35,
    FolderPictures = 39,
    FolderVideos = 49,
};

// The user's folder for a code, without a trailing separator and not created; empty for an unknown code or
// when no home folder can be found. Follows the XDG base and user-dirs conventions:
// 26 $XDG_CONFIG_HOME (~/.config), 28 $XDG_DATA_HOME (~/.local/share), 35 a shared folder of this program
// below 28, and 5/39/49 the XDG documents, pictures and videos folders (~/Documents, ~/Pictures, ~/Videos).
std::wstring knownFolderPath(int code);

// Makes `folder` (with missing parents) when it is missing and is the user's folder of the code, as the desktop
// makes its user folders at a first login: a fresh account has no Documents or Pictures until something needs
// them. Any other folder is left alone, so that a folder the user chose and lost is reported, not made anew.
// True when the folder was made now; never throws.
bool makeMissingKnownFolder(const std::wstring& folder, int code);

// The program's "data" folder; set once by the program entry before other threads start.
std::wstring getResourceDirectory();
void setResourceDirectory(std::wstring directory);

} // namespace helper
