/*
 * Reads, rewrites and checks the file of logins. AddBoardUser checks its arguments, hashes the
 * password, reads the whole list, puts the new entry in and hands the list to WriteUsers, which
 * replaces the file by a rename. ReadBoardUsers takes the lines apart and refuses the whole file
 * at the first malformed one. Role names pass through one table in both directions.
 */
#include "BoardUsers.h"

#include "EnumTable.h"
#include "SecretFile.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sodium.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct RoleRow {
    BoardRole Index;
    std::string_view Name;
};
// The rows must stay in the order of BoardRole, which the assertion below checks at compile time.
constexpr std::array<RoleRow, 2> Roles{{{BoardRole::Viewer, "viewer"}, {BoardRole::Operator, "operator"}}};
static_assert(InEnumOrder(Roles));

void RequireSodium()
{
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium cannot start");
}

std::string LineOf(const BoardUser& user)
{
    return user.Name + ":" + std::string(BoardRoleName(user.Role)) + ":" + user.Hash + "\n";
}

// Writes the whole file anew beside it and renames it over: never half written, 0600 from the start.
void WriteUsers(const std::string& file, const std::vector<BoardUser>& users)
{
    const std::string temporary = file + ".new";
    // O_NOFOLLOW makes the open fail when a symbolic link stands at the temporary name, so the
    // hashes are not written to wherever it points.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        throw std::runtime_error(file + ": cannot write it: " + std::strerror(errno));
    std::string text;
    for (const BoardUser& user : users)
        text += LineOf(user);
    // The mode given to open counts only when the file is created, so a leftover one gets 0600
    // here, before any hash is in it. A short write counts as a failure, and fsync comes before
    // the rename so that the new name does not stand for data not yet on disk.
    const bool written = ::fchmod(fd, 0600) == 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                         ::fsync(fd) == 0;
    // Kept now because close may change errno.
    const int error = errno;
    ::close(fd);
    if (!written || ::rename(temporary.c_str(), file.c_str()) != 0) {
        ::unlink(temporary.c_str());
        throw std::runtime_error(file + ": cannot write it: " + std::strerror(written ? errno : error));
    }
}

} // namespace

std::string_view BoardRoleName(BoardRole role)
{
    return RowOf(Roles, role).Name;
}

std::optional<BoardRole> BoardRoleNamed(std::string_view name)
{
    const auto found = std::ranges::find(Roles, name, &RoleRow::Name);
    return found == Roles.end() ? std::nullopt : std::optional(found->Index);
}

std::vector<BoardUser> ReadBoardUsers(const std::string& file)
{
    std::vector<BoardUser> users;
    if (::access(file.c_str(), F_OK) != 0)
        return users;
    RequireSecretFile(file);
    std::ifstream in(file);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (line.empty() || line.front() == '#')
            continue;
        const std::size_t first = line.find(':');
        // For "ann:viewer:HASH" first is 3 and second is 10, so the role is the six characters
        // from 4 on. Only two colons are looked for: any further one belongs to the hash.
        const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        const auto role = second == std::string::npos ? std::nullopt : BoardRoleNamed(line.substr(first + 1, second - first - 1));
        if (!role || first == 0 || second + 1 >= line.size())
            throw std::invalid_argument(file + ":" + std::to_string(number) + ": expected name:operator|viewer:hash");
        users.push_back({line.substr(0, first), *role, line.substr(second + 1)});
    }
    return users;
}

void AddBoardUser(const std::string& file, const std::string& name, const std::string& role, const std::string& password)
{
    if (name.empty() || name.find_first_of(":\r\n") != std::string::npos)
        throw std::invalid_argument("a user name may not be empty or hold ':' or a line break");
    const auto known = BoardRoleNamed(role);
    if (!known)
        throw std::invalid_argument("unknown role '" + role + "' (operator, viewer)");
    if (password.empty())
        throw std::invalid_argument("an empty password");
    RequireSodium();
    char hash[crypto_pwhash_STRBYTES];
    // The text it fills in carries its own random salt and cost limits, so PasswordMatches needs
    // nothing but the stored hash.
    if (crypto_pwhash_str(hash, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw std::runtime_error("out of memory hashing the password");
    // A malformed file throws here, before anything is written, and so stays as it was. Blank
    // lines and '#' lines are not read into the list, so the rewritten file no longer has them.
    std::vector<BoardUser> users = ReadBoardUsers(file);
    std::erase_if(users, [&](const BoardUser& user) { return user.Name == name; });
    users.push_back({name, *known, hash});
    WriteUsers(file, users);
}

bool PasswordMatches(const std::string& hash, const std::string& password)
{
    RequireSodium();
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}
