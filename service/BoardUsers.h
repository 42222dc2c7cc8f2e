#pragma once
// The plant board's logins: a file of name:role:hash lines, the hash an Argon2id one in
// libsodium's crypto_pwhash_str form. Only the service's user may read the file (SecretFile.h),
// as a list of hashes is still worth guessing against.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class BoardRole { Viewer, Operator };

std::string_view BoardRoleName(BoardRole role);
std::optional<BoardRole> BoardRoleNamed(std::string_view name);

struct BoardUser {
    std::string Name;
    BoardRole Role = BoardRole::Viewer;
    std::string Hash;
};

// Throws std::invalid_argument naming the line when a line is no name:role:hash, and what
// RequireSecretFile throws; a file that is not there holds nobody.
std::vector<BoardUser> ReadBoardUsers(const std::string& file);

// Adds the user, or replaces the one of the same name, hashing password; the file is made (or
// rewritten whole) readable by its owner alone. Throws std::invalid_argument for a name holding
// ':' or a line break, an unknown role or an empty password, std::runtime_error when the file
// cannot be written.
void AddBoardUser(const std::string& file, const std::string& name, const std::string& role, const std::string& password);

// Whether password is the one hash holds (slow by design: a tenth of a second or more, 64 MiB).
bool PasswordMatches(const std::string& hash, const std::string& password);
