/*
 * Gives a test a uniquely named folder and works on its contents through names relative to it. The
 * constructor creates the folder, the file methods turn each name into a full path with file(),
 * and the destructor removes the whole tree.
 */
#include "TempFolder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;

TempFolder::TempFolder()
{
    std::string pattern = (fs::temp_directory_path() / "cnctimer-test-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs a writable, zero-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data()))
        throw std::runtime_error("cannot create a temporary folder");
    path_ = buffer.data();
}

TempFolder::~TempFolder()
{
    // Collects errors instead of throwing, because an exception leaving a destructor would end the
    // test program.
    std::error_code ignored;
    // Tests may leave read-only files and folders behind; make them writable first.
    for (auto it = fs::recursive_directory_iterator(path_, ignored); it != fs::recursive_directory_iterator(); it.increment(ignored))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
}

void TempFolder::makeFolder(const std::string& relative) const
{
    fs::create_directories(file(relative));
}

void TempFolder::writeFile(const std::string& relative, const std::string& bytes) const
{
    // Creates missing parents first, as opening a stream does not: "a/b/c.txt" makes a and a/b.
    fs::create_directories(fs::path(file(relative)).parent_path());
    std::ofstream out(file(relative), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + file(relative));
}

std::string TempFolder::readFile(const std::string& relative) const
{
    std::ifstream in(file(relative), std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + file(relative));
    // Together with binary mode this keeps every byte, line ends and zeros included.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool TempFolder::exists(const std::string& relative) const
{
    return fs::exists(file(relative));
}

void TempFolder::copyIn(const std::string& source, const std::string& relative) const
{
    fs::create_directories(fs::path(file(relative)).parent_path());
    fs::copy_file(source, file(relative), fs::copy_options::overwrite_existing);
}
