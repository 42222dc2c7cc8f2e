#pragma once
// Loading a library by its Windows file name: "RS232.dll" is libRS232.so, "my.dll" libmy.so.
// The search begins in the given program folder, then the system's usual search. Symbols are
// bound at once and kept local to the library. The library is freed when the object goes, so
// nothing taken from it may be used after that.

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

class DynamicLibrary {
public:
    // programFolder may end with the separator or not. Nothing when no such library can be
    // loaded, neither from the program folder nor through the system's search.
    static std::unique_ptr<DynamicLibrary> Load(std::string_view windowsName, const std::string& programFolder);
    // The same over several folders, searched in the order given (empty ones skipped), then the
    // system's usual search.
    static std::unique_ptr<DynamicLibrary> LoadFromFirst(std::string_view windowsName,
                                                         std::initializer_list<std::string> folders);

    // "RS232.dll" -> "libRS232.so"; the ".dll" ending is matched without regard to case and
    // a name without it is taken whole ("zip" -> "libzip.so").
    static std::string LinuxFileName(std::string_view windowsName);

    ~DynamicLibrary();
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    // The address of a symbol the library itself exports (not one of its dependencies'), or
    // nullptr.
    void* Symbol(const char* name) const;

    template <class Function>
    Function* Find(const char* name) const { return reinterpret_cast<Function*>(Symbol(name)); }

private:
    explicit DynamicLibrary(void* handle) : handle_(handle) {}
    void* handle_;
};
