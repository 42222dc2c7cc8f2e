// What an MTConnect agent sends the adapter, as arbitrary bytes cut into arbitrary chunks.
// Besides the sanitizers' reports it checks the lines against the rule read off the whole
// input at once: a client is cut off exactly when one of its lines, ended or not, is longer
// than the bound, and is otherwise answered once for each line asked (a ping, a version), wherever
// the transport cuts.
#include "FuzzCheck.h"

#include "ShdrAdapter.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::string_view WithoutCr(std::string_view line)
{
    return line.ends_with('\r') ? line.substr(0, line.size() - 1) : line;
}

// The answers the whole input is due, or nothing when one of its lines is too long.
std::optional<std::string> Expected(std::string_view whole, std::size_t lineBytes)
{
    std::string answers;
    for (std::size_t start = 0;;) {
        const std::size_t end = whole.find('\n', start);
        const std::string_view line = WithoutCr(whole.substr(start, end - start));
        if (line.size() > lineBytes)
            return std::nullopt;
        if (end == std::string_view::npos)
            return answers;
        if (const auto answer = ShdrAnswer(line, "1.2"))
            answers += *answer + "\n";
        start = end + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const auto lineBytes = input.ConsumeIntegralInRange<std::size_t>(0, 80);
    const std::vector<std::string> chunks = Chunks(input);
    ShdrClientLines lines(lineBytes, "1.2");
    std::optional<std::string> answers = std::string();
    for (const std::string& chunk : chunks) {
        const auto taken = lines.Take(chunk);
        if (!taken) {
            answers = std::nullopt;
            break;
        }
        *answers += *taken;
    }
    const auto expected = Expected(Joined(chunks), lineBytes);
    Check(answers.has_value() == expected.has_value(), answers ? "a client with a line too long is kept" : "a client is cut off for no line too long");
    Check(!answers || *answers == *expected, "answers other than one for each line asked");
    return 0;
}
