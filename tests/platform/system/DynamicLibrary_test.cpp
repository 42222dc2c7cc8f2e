/*
 * Loads shared libraries by their Windows names and checks which file each one really came from.
 * The system's zlib serves as the sample: tests copy it into a temporary program folder under a
 * chosen name, load it and trace its "compress" function back to a file. That shows whether the
 * program folder or the system's search supplied it.
 */
#include "DynamicLibrary.h"

#include "TempFolder.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

// Where the system's zlib lives; it exports "compress", as the outside library does.
std::string SystemZlibFile()
{
    void* handle = dlopen("libz.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return {};
    Dl_info info{};
    // Finds the file through the address of one of its functions, since the loader was given only
    // a bare name.
    const bool found = dladdr(dlsym(handle, "compress"), &info) != 0;
    // Copied into a string before the library is closed, as the name belongs to the loader.
    std::string file = found ? info.dli_fname : "";
    dlclose(handle);
    return file;
}

// The file a symbol was loaded from.
std::string FileOf(void* symbol)
{
    Dl_info info{};
    // A symbol that was not found gives an empty text, which matches no expected file.
    return symbol && dladdr(symbol, &info) ? info.dli_fname : "";
}

class DynamicLibraryTest : public testing::Test {
protected:
    void SetUp() override
    {
        zlib = SystemZlibFile();
        ASSERT_FALSE(zlib.empty()) << "the system's zlib is needed to have a library to load";
    }

    TempFolder folder;
    std::string zlib;
};

TEST(DynamicLibraryName, TurnsWindowsNamesIntoLinuxOnes)
{
    // Only one ".dll" at the end is taken off, in any case, so "a.dll.dll" becomes "liba.dll.so".
    // A name without it just gains the "lib" and ".so".
    const struct { const char* windowsName; const char* linuxName; } cases[] = {
        {"RS232.dll", "libRS232.so"}, {"my.dll", "libmy.so"}, {"my.DLL", "libmy.so"}, {"zip", "libzip.so"},
        {"a.dll.dll", "liba.dll.so"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DynamicLibrary::LinuxFileName(c.windowsName), c.linuxName) << c.windowsName;
}

TEST_F(DynamicLibraryTest, LoadsFromTheProgramFolderWithOrWithoutSeparator)
{
    folder.copyIn(zlib, "libfoo.so");
    for (const std::string& programFolder : {folder.path(), folder.withSeparator()}) {
        const auto library = DynamicLibrary::Load("foo.dll", programFolder);
        ASSERT_NE(library, nullptr) << programFolder;
        EXPECT_EQ(FileOf(library->Symbol("compress")), folder.file("libfoo.so"));
        EXPECT_EQ(library->Symbol("no_such_export"), nullptr);
    }
}

TEST_F(DynamicLibraryTest, PrefersTheProgramFolderToTheSystem)
{
    // The same name the system may offer too, so only the file behind the symbol tells which of
    // the two was loaded.
    folder.copyIn(zlib, "libz.so");
    const auto library = DynamicLibrary::Load("z.dll", folder.path());
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(FileOf(library->Symbol("compress")), folder.file("libz.so"));
}

TEST_F(DynamicLibraryTest, FallsBackOnTheSystemSearch)
{
    const auto library = DynamicLibrary::Load("z.dll", folder.path()); // libz.so of zlib's development files
    ASSERT_NE(library, nullptr);
    EXPECT_NE(library->Find<int(void*, unsigned long*, const void*, unsigned long)>("compress"), nullptr);
    // The path must not contain the temporary folder, which holds no library in this test.
    EXPECT_EQ(FileOf(library->Symbol("compress")).find(folder.path()), std::string::npos);
}

TEST_F(DynamicLibraryTest, ReportsNothingLoadableAsNull)
{
    // A file that is there but cannot be loaded ends in null just like a missing one.
    folder.writeFile("libbroken.so", "not a library");
    EXPECT_EQ(DynamicLibrary::Load("missing-library.dll", folder.path()), nullptr);
    EXPECT_EQ(DynamicLibrary::Load("broken.dll", folder.path()), nullptr);
}

TEST_F(DynamicLibraryTest, FreesTheLibraryWhenItGoes)
{
    folder.copyIn(zlib, "libfoo.so");
    const std::string file = folder.file("libfoo.so");
    auto library = DynamicLibrary::Load("foo.dll", folder.path());
    ASSERT_NE(library, nullptr);
    // RTLD_NOLOAD loads nothing and yields a handle only if the library is already in the process.
    // That handle counts as one more user, so it has to be closed again, or the library would
    // outlive the reset below.
    void* loaded = dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(loaded, nullptr);
    dlclose(loaded);

    library.reset();
    EXPECT_EQ(dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
}

} // namespace
