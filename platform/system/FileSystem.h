#pragma once
// The file-system rules the program relies on: the program folder, and file names that, as on
// the system the program came from, match without regard to case.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

// The folder of the running executable, without a trailing separator. Throws
// std::filesystem::filesystem_error when the executable's path cannot be read.
std::string ProgramFolder();

// True when the two names are equal once ASCII letters are taken without regard to case; every
// other byte must match exactly. The rule for file names and for INI sections and keys alike.
bool SameNameIgnoringCase(std::string_view a, std::string_view b);

// path itself when anything exists under that exact name. Otherwise each part of the path is
// looked up in turn: a part that does not exist under its exact name is replaced by an existing
// entry of its folder whose name differs only in case (a folder for the inner parts, a regular
// file for the last; the first in byte order if several do). A part found in neither way, and
// everything after it, stays as given. Never throws.
std::string ResolveFileName(const std::string& path);
// The same for a folder: its last part, too, is matched by a folder.
std::string ResolveFolderName(const std::string& path);

// Calls visit with each entry of folder. A listing that fails, at once or midway (a folder
// that vanishes, such as a process's in /proc when it exits), ends the visits; never throws.
void ForEachFolderEntry(const std::filesystem::path& folder,
                        const std::function<void(const std::filesystem::directory_entry&)>& visit);

// The folder path lies in, or "." for a bare name.
std::string FolderOf(const std::string& path);

bool FileExists(const std::string& path);    // a regular file, after ResolveFileName
bool FolderExists(const std::string& path);  // a folder (symbolic links followed)

// Creates an empty file and closes it at once; false when it could not be created. Never
// creates folders, never opens or follows anything already under the name (a pipe there could
// block the program), so an existing entry is a failure too, and so is a folder without any
// write bit (read-only even for root). A file that root creates in a user's folder is given to
// the folder's owner.
bool CreateEmptyFile(const std::string& path);
// Creates a folder and every missing folder above it; true when the folder exists afterwards.
// Folders that root creates inside a user's folder are given to that folder's owner; a folder
// without any write bit gets nothing new, even from root.
bool CreateFolders(const std::string& path);

// Run as root, gives the open file fd to the owner and group of folder (when the folder belongs
// to someone else), so that root never takes a user's file away. Does nothing for other users.
void GiveToFolderOwner(int fd, const std::string& folder);

// Whether path exists and the user may write it. As on the system the program came from, an
// entry without any write permission bit is read-only, even for root, whom the kernel would let
// write anyway.
bool MayWrite(const std::string& path);
