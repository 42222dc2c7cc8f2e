// The program loads the library for each dialog and frees it after the call: nothing of the
// library may outlive a call, and the library must really leave the process each time.

#include "LibraryDriver.h"
#include "QtApplicationTest.h"

#include <dlfcn.h>

namespace {

bool IsLoaded(const std::string& file)
{
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle)
        ::dlclose(handle);
    return handle != nullptr;
}

TEST(LoadAndFree, HundredDialogCallsInARowEachUnloadingTheLibrary)
{
    LibraryFolder folder;
    folder.copyShippedLanguageFiles();
    const std::string libraryFile = folder.file(DynamicLibrary::LinuxFileName("RS232.dll"));
    const auto closeByTimer = [](QDialog& dialog) { dialog.close(); };

    for (int call = 0; call < 100; ++call) {
        SCOPED_TRACE(call);
        if (call % 2 == 0) {
            LineSettingValues values = {0, 4, 2, 0, 1, 600};
            ShowForm(folder, values, call % 3, closeByTimer);
            EXPECT_EQ(values[0], 0);
        } else {
            EXPECT_EQ(ShowLanguageForm(folder, call % 3, closeByTimer), call % 3);
        }
        ASSERT_FALSE(IsLoaded(libraryFile)) << "the library stayed in the process after it was freed";
    }
}

}  // namespace
