/*
 * Loads a shared library by its Windows name and hands out the symbols it defines itself. Load
 * passes its one folder to LoadFromFirst, which translates the name, tries the folders in order
 * and then the loader's own search. The object returned owns the handle and closes it when
 * destroyed.
 */
#include "DynamicLibrary.h"

#include "FileSystem.h"

#include <dlfcn.h>
#include <link.h>

#include <cstring>

namespace {

constexpr std::string_view WindowsEnding = ".dll";

void* Open(const std::string& file)
{
    // With RTLD_NOW a library whose functions cannot all be resolved fails here, so the search can
    // go on, instead of failing at a later call.
    return ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
}

} // namespace

std::unique_ptr<DynamicLibrary> DynamicLibrary::Load(std::string_view windowsName, const std::string& programFolder)
{
    return LoadFromFirst(windowsName, {programFolder});
}

std::unique_ptr<DynamicLibrary> DynamicLibrary::LoadFromFirst(std::string_view windowsName,
                                                              std::initializer_list<std::string> folders)
{
    const std::string file = LinuxFileName(windowsName);
    void* handle = nullptr;
    for (const std::string& folder : folders) {
        const std::string separator = folder.empty() || folder.ends_with('/') ? "" : "/";
        // An empty folder would leave a bare file name and start the system's search before the
        // remaining folders had their turn.
        if (!folder.empty() && (handle = Open(folder + separator + file)) != nullptr)
            break;
    }
    if (!handle)
        handle = Open(file); // a bare name makes the loader search the system's folders
    if (!handle)
        return nullptr;
    return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(handle));
}

std::string DynamicLibrary::LinuxFileName(std::string_view windowsName)
{
    if (windowsName.size() >= WindowsEnding.size()
        && SameNameIgnoringCase(windowsName.substr(windowsName.size() - WindowsEnding.size()), WindowsEnding))
        windowsName.remove_suffix(WindowsEnding.size());
    return "lib" + std::string(windowsName) + ".so";
}

DynamicLibrary::~DynamicLibrary()
{
    ::dlclose(handle_);
}

void* DynamicLibrary::Symbol(const char* name) const
{
    // dlsym also searches the library's dependencies; an export the library lacks must not be
    // answered by one of them (zlib exports names that libmy exports with other parameters).
    void* symbol = ::dlsym(handle_, name);
    // dladdr names the file that holds the address, and the link map names the file behind the
    // handle; differing names mean that a dependency answered.
    Dl_info owner{};
    link_map* library = nullptr;
    if (symbol == nullptr || ::dladdr(symbol, &owner) == 0 || owner.dli_fname == nullptr
        || ::dlinfo(handle_, RTLD_DI_LINKMAP, &library) != 0 || std::strcmp(owner.dli_fname, library->l_name) != 0)
        return nullptr;
    return symbol;
}
