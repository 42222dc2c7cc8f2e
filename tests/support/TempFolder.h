#pragma once
#include <string>

// A fresh folder under the system's temporary folder, removed with everything in it when the
// object goes. Tests use one as the program folder so nothing touches the home folder.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // Without a trailing separator.
    const std::string& path() const { return path_; }
    // With the trailing separator, as the library's exports receive it.
    std::string withSeparator() const { return path_ + "/"; }
    // path() + "/" + relative
    std::string file(const std::string& relative) const { return path_ + "/" + relative; }

    void makeFolder(const std::string& relative) const;
    void writeFile(const std::string& relative, const std::string& bytes) const;
    std::string readFile(const std::string& relative) const;
    bool exists(const std::string& relative) const;
    // Copies a file (a built library, say) into the folder under the given name.
    void copyIn(const std::string& source, const std::string& relative) const;

private:
    std::string path_;
};
