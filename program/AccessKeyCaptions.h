#pragma once
// The captions of a window's named buttons and labels, given access keys as one group
// (AccessKeys.h), so that no two of them share a letter.

#include <span>
#include <string>
#include <utility>
#include <vector>

class QWidget;

// Each pair names a child of window and the caption it shows.
void SetCaptionsWithAccessKeys(QWidget& window, const std::vector<std::pair<const char*, std::string>>& captions);

// The same with each caption looked up by its index in texts.
template <class Caption>
void SetCaptionsWithAccessKeys(QWidget& window, std::span<const std::pair<const char*, Caption>> captions,
                               const std::vector<std::string>& texts)
{
    std::vector<std::pair<const char*, std::string>> named;
    for (const auto& [name, caption] : captions)
        named.emplace_back(name, texts.at(caption));
    SetCaptionsWithAccessKeys(window, named);
}
