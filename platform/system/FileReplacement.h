#pragma once
// Replacing a file's whole content so that a reader, or a program killed at any moment, only
// ever sees the old content or the new: the new bytes go to a temporary file beside the file,
// reach the disk, and then take the file's place by rename.
//
// The file keeps what rename alone would lose: its owner, group and permission bits, and its
// place behind a symbolic link (the link's target is replaced, the link stays). A file that is
// new belongs to the user, or, when root writes into a user's folder, to that folder's owner.
//
// Temporary files are named ".<file name>.tmp-<process id>-<count>", so that the next write
// can tell those of a program that no longer runs and remove them.

#include <string>
#include <string_view>

// Replaces the content of the regular file at path (or creates it). False when that could not
// be done; the file is then as it was and no temporary file is left.
bool ReplaceFileContent(const std::string& path, std::string_view bytes);
