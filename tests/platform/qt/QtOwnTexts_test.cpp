/*
 * Checks that QtOwnTexts switches the button texts of Qt's message boxes to a given locale, falls
 * back to English for one without a file, and takes its texts away when destroyed.
 */
#include "QtOwnTexts.h"
#include "QtApplicationTest.h"

#include "QtButtonTexts.h"

#include <gtest/gtest.h>

namespace {

// Each locale in turn on one object, so every case also replaces the texts before it.
TEST(QtOwnTexts, MessageBoxButtonsFollowTheLocaleAndAreEnglishWithoutItsFile)
{
    if (const std::string missing = MissingChineseQtTranslations(); !missing.empty())
        GTEST_SKIP() << missing;
    struct Case {
        const char* locale;
        QStringList expected;
    };
    const Case cases[] = {
        {"", EnglishButtonTexts},
        {"zh_CN", TranslatedButtonTexts("zh_CN")},
        {"zh_TW", TranslatedButtonTexts("zh_TW")},
        {"xx_YY", EnglishButtonTexts},  // no such file: English, no error
        {"zh_CN", TranslatedButtonTexts("zh_CN")},
        {"", EnglishButtonTexts},
    };
    // If these lists were equal, the cases above could pass without any switch taking place.
    ASSERT_NE(TranslatedButtonTexts("zh_CN"), EnglishButtonTexts);
    ASSERT_NE(TranslatedButtonTexts("zh_CN"), TranslatedButtonTexts("zh_TW"));
    {
        QtOwnTexts texts;
        for (const Case& test : cases) {
            SCOPED_TRACE(test.locale);
            texts.Use(test.locale);
            EXPECT_EQ(QtButtonTexts(), test.expected);
        }
        // The last case left English in place, so a translation is loaded again to make the check
        // after the block depend on the destructor.
        texts.Use("zh_TW");
    }
    EXPECT_EQ(QtButtonTexts(), EnglishButtonTexts) << "the texts go with the object";
}

}  // namespace
