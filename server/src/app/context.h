#pragma once
// What every domain's routes get: storage, time, secrets and the session check.

#include <filesystem>
#include <functional>
#include <string>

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
namespace exams {
class PaperSet;
}
namespace grammar {
class GrammarChecker;
}
namespace ai {
class ChatModel;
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
    std::filesystem::path shareDir;          // read-only bundled data (lexicon, exercises, web pages)
    const ai::ChatModel& chatModel;          // the tutor's language model; may be unconfigured
    std::function<void(const std::string&)> log;  // the operator's log; null: silent. Never secrets.
    const exams::PaperSet& papers;                // the bundled exam papers, checked at start
};

}  // namespace lumo::server
