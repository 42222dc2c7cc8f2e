#pragma once
// The file-system rules the program relies on: the program folder, and file names that, as on
// the system the program came from, match without regard to case.

#include <string>
#include <string_view>

// The folder of the running executable, without a trailing separator. Throws
// std::filesystem::filesystem_error when the executable's path cannot be read.
std::string ProgramFolder();

// True when the two names are equal once ASCII letters are taken without regard to case; every
// other byte must match exactly. The rule for file names and for INI sections and keys alike.
bool SameNameIgnoringCase(std::string_view a, std::string_view b);

// path itself when anything exists under that exact name; otherwise an existing regular file in
// the same folder whose last component differs only in case (the first in byte order if several
// do); otherwise path itself. Never throws.
std::string ResolveFileName(const std::string& path);

bool FileExists(const std::string& path);    // a regular file, after ResolveFileName
bool FolderExists(const std::string& path);  // a folder (symbolic links followed)

// Creates an empty file (anew) and closes it at once; false when it could not be created.
// Never creates folders.
bool CreateEmptyFile(const std::string& path);
// Creates a folder and every missing folder above it; true when the folder exists afterwards.
bool CreateFolders(const std::string& path);

// Whether path exists and the user may write it. As on the system the program came from, an
// entry without any write permission bit is read-only, even for root, whom the kernel would let
// write anyway.
bool MayWrite(const std::string& path);
