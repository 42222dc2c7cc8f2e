#pragma once
// Automatic access keys for a group of sibling menu captions: each caption that has no access
// key ("&x") gets one, on its first letter or digit that no sibling uses yet, so every item of
// the group can be reached from the keyboard. "&&" is a literal ampersand, not a key.

#include <string>
#include <vector>

std::vector<std::string> WithAccessKeys(const std::vector<std::string>& captions);
