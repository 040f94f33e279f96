#pragma once
// What every domain's routes get: storage, time, secrets and the session check.

#include "core/clock.h"
#include "core/config.h"
#include "core/crypto.h"
#include "db/database.h"

namespace lumo::server {

namespace auth {
class AuthService;
}
namespace translate {
class Translator;
}
namespace ocr {
class OcrService;
}

struct Context {
    db::Database& db;
    const Clock& clock;
    const crypto::SecretBox& secrets;  // encrypts secrets stored in the database
    const EngineKeys& engineKeys;
    auth::AuthService& auth;
    const translate::Translator& translator;
    ocr::OcrService& ocr;
};

}  // namespace lumo::server
