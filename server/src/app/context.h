#pragma once
// What every domain's routes get: storage, time, secrets and the session check.

#include <filesystem>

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
namespace dict {
class Dictionary;
}
namespace content {
class ExerciseBank;
}
namespace grammar {
class GrammarChecker;
}

struct Context {
    db::Database& db;
    const Clock& clock;
    const crypto::SecretBox& secrets;  // encrypts secrets stored in the database
    const EngineKeys& engineKeys;
    auth::AuthService& auth;
    dict::Dictionary& dictionary;  // lookups, IPA, recordings; the lexicon for translation
    const translate::Translator& translator;
    ocr::OcrService& ocr;
    const content::ExerciseBank& exercises;  // the bundled drill exercises, checked at start
    const grammar::GrammarChecker& grammar;  // spelling and grammar of a learner's text
    std::filesystem::path dataDir;           // writable: caches such as rendered recordings
};

}  // namespace lumo::server
