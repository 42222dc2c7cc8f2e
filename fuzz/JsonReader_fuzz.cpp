// The JSON reader of the commands the service takes, over arbitrary bytes. Besides the
// sanitizers' reports it checks that a text is either refused with EJson saying where, or gives
// a value whose every string and key is UTF-8, whose objects hold each key once, and that the
// same text within white space reads the same.
#include "FuzzCheck.h"

#include "JsonReader.h"
#include "Utf8Text.h"

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

namespace {

void CheckValue(const JsonValue& value, std::size_t depth)
{
    Check(depth < JsonDepthLimit, "a value nested deeper than the bound");
    Check(!FirstNonUtf8Byte(value.Text), "a string that is not UTF-8");
    std::set<std::string> keys;
    for (const auto& [key, member] : value.Members) {
        Check(!FirstNonUtf8Byte(key), "a key that is not UTF-8");
        Check(keys.insert(key).second, "a key given twice: " + key);
        CheckValue(member, depth + 1);
    }
    for (const JsonValue& item : value.Items)
        CheckValue(item, depth + 1);
}

bool Same(const JsonValue& a, const JsonValue& b)
{
    if (a.Type != b.Type || a.Boolean != b.Boolean || a.Text != b.Text || a.Items.size() != b.Items.size() ||
        a.Members.size() != b.Members.size())
        return false;
    if (a.Type == JsonValue::Kind::Number && a.Number != b.Number)
        return false;
    for (std::size_t i = 0; i < a.Items.size(); ++i)
        if (!Same(a.Items[i], b.Items[i]))
            return false;
    for (std::size_t i = 0; i < a.Members.size(); ++i)
        if (a.Members[i].Key != b.Members[i].Key || !Same(a.Members[i].Value, b.Members[i].Value))
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const JsonValue value = ReadJson(text);
        CheckValue(value, 0);
        Check(Same(value, ReadJson(" \n" + std::string(text) + "\t\r")), "white space around the text changed it");
    } catch (const EJson& refused) {
        Check(std::string_view(refused.what()).starts_with("at byte "), std::string("a refusal that says not where: ") + refused.what());
    }
    return 0;
}
