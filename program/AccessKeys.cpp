/*
 * Works in two passes: the keys already present in any caption are collected first, so an earlier
 * caption cannot be given a letter that a later one has claimed.
 */
#include "AccessKeys.h"

#include <cctype>
#include <optional>
#include <set>

namespace {

bool CanBeKey(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
}

// Upper case makes "s" and "S" the same key.
char KeyOf(char c)
{
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

// The position of the character after an access-key "&", if the caption has one.
std::optional<std::size_t> ExistingKey(const std::string& caption)
{
    for (std::size_t i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != '&')
            continue;
        if (caption[i + 1] != '&')
            return i + 1;
        ++i;  // "&&": a literal ampersand
    }
    return std::nullopt;
}

}  // namespace

std::vector<std::string> WithAccessKeys(const std::vector<std::string>& captions)
{
    std::set<char> used;
    for (const auto& caption : captions)
        if (auto key = ExistingKey(caption))
            used.insert(KeyOf(caption[*key]));

    std::vector<std::string> result = captions;
    for (auto& caption : result) {
        if (ExistingKey(caption))
            continue;
        // "Save" and "Stop" become "&Save" and "S&top". A caption whose letters and digits are all
        // taken stays without a key.
        for (std::size_t i = 0; i < caption.size(); ++i) {
            if (caption[i] == '&' || !CanBeKey(caption[i]) || used.count(KeyOf(caption[i])))
                continue;
            used.insert(KeyOf(caption[i]));
            // The insertion shifts the text, so the key is recorded before it, while i still
            // points at the letter.
            caption.insert(i, 1, '&');
            break;
        }
    }
    return result;
}
