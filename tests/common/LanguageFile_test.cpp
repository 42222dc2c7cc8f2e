/*
 * Checks how captions are read from the Ini files in a Language folder, chosen by a language
 * index, a section and a list of keys. A table of cases runs the plain reader in temporary folders
 * and compares both the texts and the files left behind. Two further tests copy the shipped files
 * into such a folder: one requires a text for every listed key, the other covers the port map
 * captions and the English text used where a key or a language is absent.
 */
#include "LanguageFile.h"
#include "LanguageKeys.h"
#include "ShippedLanguages.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <span>

namespace {

// Every file and folder below root, relative to it.
std::set<std::string> Listing(const std::string& root)
{
    // Being a set, it compares equal whatever order the directory iteration takes.
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        names.insert(std::filesystem::relative(entry.path(), root).string());
    return names;
}

// One row of the table: what the folder holds beforehand, what is asked of the reader, and the
// texts and new file expected afterwards.
struct LanguageCase {
    const char* name;
    // In the rows below 0 goes with Chinese.Ini, 1 with English.Ini and 2 with ChineseF.Ini; 5 and
    // -1 name no language.
    std::int32_t languageIndex;
    bool languageFolder;
    // File written before reading (relative path and content); none when the path is empty.
    const char* existingFile;
    const char* existingContent;
    std::string_view section;
    // A view of a key array held elsewhere; expectedTexts must have one entry for each key, in the
    // same order.
    std::span<const std::string_view> keys;
    std::vector<std::string> expectedTexts;
    // The file the reader must create, empty; none when the path is empty.
    const char* createdFile;
};

// The vectors are compared whole, so the number of empty texts must match the key list: ten for
// Time, six for Language. Both stand before Cases, which copies them while it is initialised.
const std::vector<std::string> TenEmpty(10);
const std::vector<std::string> SixEmpty(6);

const LanguageCase Cases[] = {
    {"MissingFileIsCreatedEmpty", 1, true, "", "", LanguageKeys::TimeSection, LanguageKeys::Time, TenEmpty,
     "Language/English.Ini"},
    {"NoLanguageFolderNothingCreated", 1, false, "", "", LanguageKeys::TimeSection, LanguageKeys::Time, TenEmpty, ""},
    {"IndexFiveReadsNothing", 5, true, "Language/English.Ini", "[Language]\nForm_Caption=Language\n",
     LanguageKeys::LanguageSection, LanguageKeys::Language, SixEmpty, ""},
    {"IndexMinusOneReadsNothing", -1, true, "Language/Chinese.Ini", "[Language]\nForm_Caption=Language\n",
     LanguageKeys::LanguageSection, LanguageKeys::Language, SixEmpty, ""},
    {"HelpIsReadForMenuAndCommand", 0, true, "Language/Chinese.Ini", "[Time]\nHelp=帮助\n[Comm]\nFile=x\n",
     LanguageKeys::TimeSection, LanguageKeys::Time, {"", "", "", "", "", "", "帮助", "帮助", "", ""}, ""},
    {"QuotedValueLosesQuotes", 2, true, "Language/ChineseF.Ini",
     "[Comm]\nForm_Caption=\"Comm Setting\"\nSleepTime=  MDI:  \n", LanguageKeys::CommSection, LanguageKeys::Comm,
     {"Comm Setting", "MDI:"}, ""},
    {"KeysAndSectionInOtherCase", 1, true, "Language/English.Ini",
     "[language]\nFORM_CAPTION=Language\nlanguage1=English\nok=OK\n", LanguageKeys::LanguageSection,
     LanguageKeys::Language, {"Language", "", "English", "", "OK", ""}, ""},
    {"FileNameInOtherCaseIsUsed", 1, true, "Language/ENGLISH.INI", "[Comm]\nSleepTime=MDI interval:\n",
     LanguageKeys::CommSection, LanguageKeys::Comm, {"", "MDI interval:"}, ""},
};

TEST(LanguageFile, ReadsTextsAndCreatesOnlyTheMissingFile)
{
    // Each row gets a new folder, so a file created for one cannot be found by the next.
    for (const LanguageCase& c : Cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        if (c.languageFolder)
            folder.makeFolder("Language");
        if (*c.existingFile)
            folder.writeFile(c.existingFile, c.existingContent);
        // Taken after the setup and before the read, so that any difference later is the reader's
        // doing.
        std::set<std::string> expectedListing = Listing(folder.path());
        if (*c.createdFile)
            expectedListing.insert(c.createdFile);

        EXPECT_EQ(ReadLanguageTexts(folder.withSeparator(), c.languageIndex, c.section, c.keys), c.expectedTexts);

        // Catches stray files too: with ENGLISH.INI present, an English.Ini created beside it
        // would fail here.
        EXPECT_EQ(Listing(folder.path()), expectedListing);
        if (*c.createdFile) {
            EXPECT_EQ(folder.readFile(c.createdFile), "");
        }
    }
}

// The files shipped beside the program give every caption a text in all three languages.
TEST(ShippedLanguageFiles, EveryKeyOfEverySectionHasAText)
{
    TempFolder folder;
    CopyShippedLanguageFiles(folder);
    const std::pair<std::string_view, std::span<const std::string_view>> sections[] = {
        {LanguageKeys::TimeSection, LanguageKeys::Time},
        {LanguageKeys::CommSection, LanguageKeys::Comm},
        {LanguageKeys::LanguageSection, LanguageKeys::Language}};

    for (std::int32_t languageIndex = 0; languageIndex < 3; ++languageIndex)
        for (const auto& [section, keys] : sections) {
            const auto texts = ReadLanguageTexts(folder.withSeparator(), languageIndex, section, keys);
            for (std::size_t i = 0; i < keys.size(); ++i)
                EXPECT_NE(texts[i], "") << "language " << languageIndex << " [" << section << "] " << keys[i];
        }
    // A known English text shows that index 1 really reads English, which the check for non-empty
    // texts would not notice if languages were swapped.
    EXPECT_EQ(ReadLanguageTexts(folder.withSeparator(), 1, LanguageKeys::TimeSection, LanguageKeys::Time).back(),
              "Link to CNC");
}

TEST(AddedCaptions, ShippedInAllThreeLanguagesAndEnglishWhereTheKeyIsMissing)
{
    TempFolder folder;
    CopyShippedLanguageFiles(folder);
    ExpectTranslatedInEveryLanguage(folder, LanguageKeys::PortMapSection, LanguageKeys::PortMap);
    // The helper takes a list of keys, so the single key is wrapped in an array of one.
    ExpectTranslatedInEveryLanguage(folder, LanguageKeys::TimeSection, std::array{LanguageKeys::PortMapCommand});

    // From here the English file has Assign alone, so the caption expected below must come from
    // somewhere other than this file.
    folder.writeFile("Language/English.Ini", "[PortMap]\nAssign=Map it\n");
    const auto texts = ReadLanguageTextsOrEnglish(folder.withSeparator(), 1, LanguageKeys::PortMapSection,
                                                  LanguageKeys::PortMap);
    EXPECT_EQ(texts[LanguageKeys::PortMapAssign], "Map it");
    EXPECT_EQ(texts[LanguageKeys::PortMapCaption], "Port map");
    // Index 7 has no language file, yet the English text is expected instead of an empty one.
    EXPECT_EQ(ReadLanguageTextsOrEnglish(folder.withSeparator(), 7, LanguageKeys::PortMapSection,
                                         LanguageKeys::PortMap)[LanguageKeys::PortMapTest],
              "Test a mapping");
}

}  // namespace
