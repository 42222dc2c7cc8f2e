/*
 * Checks the advice words read from the language files against the English words built into the
 * program, and the error details composed with them. Each test fills a temporary program folder of
 * its own, with the shipped language files or a hand-written one, and reads the words from there
 * by language number.
 */
#include "AdviceTexts.h"

#include "ErrorAdvice.h"
#include "ShippedLanguages.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

// Language numbers as ReadAdviceWords takes them; 0 reads Language/Chinese.Ini, the file the last
// test writes by hand.
constexpr std::int32_t Chinese = 0, English = 1;

PortErrorFacts SomeFacts()
{
    return {"COM1", "/dev/ttyUSB0", "/opt/timer/Config/Ports.ini", {}, {}};
}

TEST(AdviceTexts, ShippedInAllThreeLanguagesAndTheEnglishFileSaysWhatTheProgramSays)
{
    TempFolder folder;
    CopyShippedLanguageFiles(folder);
    ExpectTranslatedInEveryLanguage(folder, AdviceSection, AdviceWordTexts);
    EXPECT_EQ(ReadAdviceWords(folder.withSeparator(), English), EnglishAdviceWords());
}

TEST(AdviceTexts, DetailsComeInTheChosenLanguageWithTheCommandAsItIs)
{
    TempFolder folder;
    CopyShippedLanguageFiles(folder);
    const std::string details = PortErrorDetails(EComPort("Unable to open com port", EACCES), SomeFacts(),
                                                 ReadAdviceWords(folder.withSeparator(), Chinese));
    EXPECT_EQ(details.rfind("端口：COM1 = /dev/ttyUSB0\n端口映射：/opt/timer/Config/Ports.ini\n出错步骤：打开端口\n", 0), 0u)
        << details;
    EXPECT_NE(details.find("dialout"), std::string::npos) << details;
    EXPECT_NE(details.find("：\n    sudo usermod -aG dialout \"$USER\"\n"), std::string::npos) << details;
}

TEST(AdviceTexts, AKeyTheFileLacksGivesItsEnglishWords)
{
    TempFolder folder;
    // Only Port is given, so the fallback to English has to work key by key and not for the file
    // as a whole.
    folder.writeFile("Language/Chinese.Ini", "[Advice]\nPort=端口 %1 即 %2\n");
    const AdviceWords words = ReadAdviceWords(folder.withSeparator(), Chinese);
    EXPECT_EQ(words[AdviceLinePort], "端口 %1 即 %2");
    EXPECT_EQ(words[AdviceLinePortMap], "Port map: %1");
}

}  // namespace
