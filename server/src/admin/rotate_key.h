#pragma once
// `lumo-server admin rotate-key NEW-KEY-FILE`: re-encrypts every stored secret (two-factor
// secrets, learners' own translation keys) under a fresh server key, in one transaction.

#include <filesystem>

#include "core/crypto.h"
#include "db/database.h"

namespace lumo::server::admin {

struct RotationResult {
    std::size_t resealed = 0;
};

// Opens each secret with `current` and seals it with `next`; nothing changes when any secret
// does not open (the wrong current key). Throws std::runtime_error with the reason.
RotationResult resealSecrets(db::Database& db, const crypto::SecretBox& current, const crypto::SecretBox& next);

// Writes `key` as hex into a new file with mode 0600; refuses to overwrite.
void writeKeyFile(const std::filesystem::path& file, const crypto::Bytes& key);

}  // namespace lumo::server::admin
