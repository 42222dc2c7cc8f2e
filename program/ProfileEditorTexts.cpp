/*
 * Hands the header's two compile-time tables, each with its section name, to the shared language
 * reader, which returns the texts for one language.
 */
#include "ProfileEditorTexts.h"

#include "LanguageFile.h"

std::vector<std::string> ProfileEditorCaptions(const std::string& programFolder, std::int32_t languageIndex)
{
    return ReadLanguageTextsOrEnglish(programFolder, languageIndex, ProfileEditorTexts::Section, ProfileEditorTexts::Captions);
}

std::vector<std::string> ProfileProblemPatterns(const std::string& programFolder, std::int32_t languageIndex)
{
    return ReadLanguageTextsOrEnglish(programFolder, languageIndex, ProfileEditorTexts::ProblemsSection, ProfileEditorTexts::ProblemTexts);
}
