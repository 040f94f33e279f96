#pragma once
// Word and sentence translation, English to Vietnamese: the engine the learner chose, or in
// "auto" their own key first, then the server's engines (DeepL, Google, LibreTranslate), then
// the offline gloss, which always answers.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/config.h"
#include "translate/engines.h"
#include "translate/offline_gloss.h"

namespace lumo::server::translate {

// What one learner chose in the settings, with the own key already decrypted.
struct UserChoice {
    std::string preferredEngine = "auto";  // auto, deepl, google, libretranslate, offline
    std::optional<std::string> ownProvider;  // deepl or google
    std::optional<std::string> ownKey;
};

struct Translation {
    std::string translation;
    std::string ipa;     // word mode only
    std::string engine;  // deepl, google, libretranslate or offline
};

struct EngineStatus {
    std::string id;
    bool available = false;
};

struct TranslatorOptions {
    EngineKeys server;  // keys and vendor URLs
    std::chrono::milliseconds timeout{10000};
    std::function<std::string(std::string_view)> ipa;  // dictionary IPA of a word; null: none
    std::function<void(const std::string&)> log;       // null: silent
};

// An engine failure towards the caller, after the fallback order had its say.
using TranslateError = EngineError;

class Translator {
public:
    // Checks a configured LibreTranslate for English → Vietnamese before answering anything.
    Translator(TranslatorOptions options, const dict::Lexicon& lexicon, const dict::Morphology* morphology);

    // The lexicon's main meanings with the IPA; a word the lexicon lacks goes to translate().
    Translation word(const std::string& text, const UserChoice& user) const;
    // Throws TranslateError when the chosen engine fails (see the .cpp for what auto tries).
    Translation sentence(const std::string& text, const UserChoice& user) const;

    // The engines, in the order auto tries them, and whether each can serve this user now.
    std::vector<EngineStatus> engines(const UserChoice& user) const;
    static const std::vector<std::string>& engineIds();  // deepl, google, libretranslate, offline
    static bool knownPreference(const std::string& id);   // an engine id or "auto"

private:
    struct Candidate {
        const RemoteEngine* engine;
        std::string key;
        bool own;
    };
    const RemoteEngine* remote(const std::string& id) const;
    std::optional<Candidate> serverCandidate(const std::string& id) const;
    std::optional<Candidate> ownCandidate(const std::string& id, const UserChoice& user) const;
    bool libreUsable() const;
    void probeLibre() const;
    void noteFailure(const Candidate& c, const EngineError& e) const;
    Translation offline(const std::string& text) const;

    TranslatorOptions _options;
    OfflineGloss _gloss;
    std::unique_ptr<GoogleEngine> _google;
    std::unique_ptr<DeepLEngine> _deepl;
    std::unique_ptr<LibreTranslateEngine> _libre;

    enum class Probe { Ok, NoVietnamese, Unreachable };
    mutable std::mutex _probeMutex;
    mutable Probe _probe = Probe::Unreachable;
    mutable std::chrono::steady_clock::time_point _probedAt;
    // A server key the vendor refused stays out of use until the server restarts with a new one.
    mutable std::atomic<bool> _serverDeeplRejected{false};
    mutable std::atomic<bool> _serverGoogleRejected{false};
    mutable std::atomic<bool> _serverLibreRejected{false};
};

}  // namespace lumo::server::translate
