// A small outside program that calls one export of the library, the way a foreign host does:
// no application object of its own, the library loaded by path.
// usage: ExportHost <library file> show-form|show-language-form|zip
// Exit status: 0 when the export did what such a host expects (the dialogs, which cannot show
// here, leave the values as they were; zip turns the content into a record), 2 when it did
// not, 1 on a usage or loading error.
#include "RS232.h"
#include "RS232MemoryStream.h"

#include <dlfcn.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

template <class Function>
Function Find(void* library, const char* name)
{
    return reinterpret_cast<Function>(::dlsym(library, name));
}

int ShowForm(void* library)
{
    std::array<std::int32_t, 6> values{1, 4, 2, 0, 1, 3000};
    const auto before = values;
    Find<Show_Form_Function>(library, "Show_Form")(&values[0], &values[1], &values[2], &values[3], &values[4],
                                                   &values[5], "/nonexistent/", 1);
    return values == before ? 0 : 2;
}

int ShowLanguageForm(void* library)
{
    std::int32_t languageIndex = 1;
    Find<Show_Language_Form_Function>(library, "Show_Language_Form")("/nonexistent/", &languageIndex);
    return languageIndex == 1 ? 0 : 2;
}

int Zip(void* library)
{
    const std::vector<std::uint8_t> content(100, 'a');
    RS232MemoryStream memory(content);
    Find<StreamFunction>(library, "ZipStream")(memory.stream());
    return memory.bytes() != content ? 0 : 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        return 1;
    void* library = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "%s\n", ::dlerror());
        return 1;
    }
    int status = 1;
    if (std::strcmp(argv[2], "show-form") == 0)
        status = ShowForm(library);
    else if (std::strcmp(argv[2], "show-language-form") == 0)
        status = ShowLanguageForm(library);
    else if (std::strcmp(argv[2], "zip") == 0)
        status = Zip(library);
    // Kept loaded to the end, as many hosts keep a library; that it unloads cleanly is shown by
    // LoadAndFree_test.
    return status;
}
