/*
 * Re-encrypts the stored secret columns under a new key, and writes a new key file. resealSecrets
 * walks the fixed kColumns list inside one db.write callback, reading every row of a column before
 * updating any, and throws on the first value that fails to open. writeKeyFile creates its file
 * exclusively, so an existing key is never overwritten.
 */
#include "admin/rotate_key.h"

#include <fcntl.h>
#include <unistd.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace lumo::server::admin {

namespace {

struct Sealed {
    long long id = 0;
    std::string text;
};

// Table and column names are ours, fixed here; only values are bound.
struct Column {
    const char* select;
    const char* update;
};
constexpr Column kColumns[] = {
    {"select id, totp_secret from users where totp_secret is not null",
     "update users set totp_secret = :v where id = :id"},
    {"select user_id, byo_key_sealed from user_settings where byo_key_sealed is not null",
     "update user_settings set byo_key_sealed = :v where user_id = :id"},
};

}  // namespace

RotationResult resealSecrets(db::Database& db, const crypto::SecretBox& current, const crypto::SecretBox& next) {
    return db.write([&](soci::session& s) {
        RotationResult result;
        for (const auto& column : kColumns) {
            // Rows are collected first and updated only after the cursor is drained, so no update
            // runs while the select is still fetching.
            std::vector<Sealed> rows;
            Sealed row;
            soci::statement st = (s.prepare << column.select, soci::into(row.id), soci::into(row.text));
            st.execute();
            while (st.fetch()) rows.push_back(row);
            for (const auto& r : rows) {
                const auto plain = current.open(r.text);
                if (!plain)
                    throw std::runtime_error("a stored secret does not open with the current key; nothing was changed");
                const std::string sealed = next.seal(*plain);
                s << column.update, soci::use(sealed, "v"), soci::use(r.id, "id");
                // resealed counts rows across both columns; two users with TOTP and one stored
                // translation key give 3.
                ++result.resealed;
            }
        }
        return result;
    });
}

void writeKeyFile(const std::filesystem::path& file, const crypto::Bytes& key) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot create " + file.string() + " (it must not exist yet)");
    const auto text = crypto::hex(key) + "\n";
    // A short write counts as failure, and fsync makes the key durable before the caller relies on
    // it. On failure the partial file is unlinked, so a retry can create it again under O_EXCL.
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok) {
        ::unlink(file.c_str());
        throw std::runtime_error("cannot write " + file.string());
    }
}

}  // namespace lumo::server::admin
