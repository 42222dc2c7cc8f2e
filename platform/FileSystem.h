#pragma once
// The file-system rules the program relies on: the program folder, and file names that, as on
// the system the program came from, match without regard to case.

#include <string>

// The folder of the running executable, without a trailing separator.
std::string ProgramFolder();

// An existing file whose name differs from path's only in case (in its last component), when no
// file has the exact name; otherwise path itself.
std::string ResolveFileName(const std::string& path);

bool FileExists(const std::string& path);    // a regular file, after ResolveFileName
bool FolderExists(const std::string& path);

// Creates an empty file (anew) and closes it at once; false when it could not be created.
// Never creates folders.
bool CreateEmptyFile(const std::string& path);
// Creates one folder; false when it could not (it may already exist).
bool CreateFolder(const std::string& path);
