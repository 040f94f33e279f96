/*
 * Chooses the engine for each request and falls back between them. A Candidate pairs an engine
 * with a key: either the learner's own, for DeepL or Google only, or the server's. sentence()
 * tries a named engine alone; in auto mode it tries the own key, then the server's DeepL, Google
 * and LibreTranslate, then the offline gloss. A rejected server key is flagged and skipped from
 * then on. LibreTranslate is used only after its probe passes, and an unreachable probe is retried
 * after a minute.
 */
#include "translate/translator.h"

#include <algorithm>

#include "translate/http_client.h"

namespace lumo::server::translate {

namespace {

constexpr auto kReprobeAfter = std::chrono::seconds(60);
// A probe may run inside a request (settings, translation): it must not hold it for long.
constexpr auto kProbeLimit = std::chrono::milliseconds(3000);

const char* failureName(Failure f) {
    switch (f) {
    case Failure::KeyRejected: return "key rejected";
    case Failure::Quota: return "quota";
    case Failure::Unavailable: return "unavailable";
    }
    return "?";
}

}  // namespace

// Google and DeepL always exist; LibreTranslate only when a URL is set, and it is probed at once,
// so construction can block for the probe limit.
Translator::Translator(TranslatorOptions options, const dict::Lexicon& lexicon, const dict::Morphology* morphology)
    : _options(std::move(options)), _gloss(lexicon, morphology) {
    initHttp();
    const auto& s = _options.server;
    _google = std::make_unique<GoogleEngine>(s.googleUrl, _options.timeout);
    _deepl = std::make_unique<DeepLEngine>(s.deeplFreeUrl, s.deeplProUrl, _options.timeout);
    if (!s.libretranslateUrl.empty()) {
        _libre = std::make_unique<LibreTranslateEngine>(s.libretranslateUrl, _options.timeout);
        probeLibre();
    }
}

const std::vector<std::string>& Translator::engineIds() {
    static const std::vector<std::string> ids{"deepl", "google", "libretranslate", "offline"};
    return ids;
}

bool Translator::knownPreference(const std::string& id) {
    const auto& ids = engineIds();
    return id == "auto" || std::find(ids.begin(), ids.end(), id) != ids.end();
}

void Translator::probeLibre() const {
    // Callers hold no lock; one probe at a time, the others read the last result.
    std::unique_lock lock(_probeMutex, std::try_to_lock);
    // If a probe is already running this returns at once, and callers read the result that probe
    // leaves.
    if (!lock.owns_lock()) return;
    Probe result;
    try {
        // Limited to the shorter of 3 s and the configured timeout. Any EngineError records
        // Unreachable, and a readable list without en→vi records NoVietnamese.
        result = _libre->offersEnglishToVietnamese(std::min<std::chrono::milliseconds>(kProbeLimit, _options.timeout))
                     ? Probe::Ok
                     : Probe::NoVietnamese;
    } catch (const EngineError&) {
        result = Probe::Unreachable;
    }
    _probe = result;
    _probedAt = std::chrono::steady_clock::now();
    if (_options.log && result != Probe::Ok)
        _options.log(result == Probe::NoVietnamese ? "libretranslate: the instance does not offer en→vi; not used"
                                                   : "libretranslate: not reachable; checked again on use");
}

bool Translator::libreUsable() const {
    if (!_libre || _serverLibreRejected) return false;
    Probe probe;
    std::chrono::steady_clock::time_point at;
    {
        std::unique_lock lock(_probeMutex, std::try_to_lock);
        if (!lock.owns_lock()) return false;  // a probe is running
        probe = _probe;
        at = _probedAt;
    }
    // Only Unreachable is retried, and only after 60 s; NoVietnamese is final. If another thread's
    // probe is running, probeLibre() returns at once and the blocking lock_guard waits for that
    // probe's result.
    if (probe == Probe::Unreachable && std::chrono::steady_clock::now() - at > kReprobeAfter) {
        probeLibre();
        std::lock_guard lock(_probeMutex);
        probe = _probe;
    }
    return probe == Probe::Ok;
}

const RemoteEngine* Translator::remote(const std::string& id) const {
    if (id == "deepl") return _deepl.get();
    if (id == "google") return _google.get();
    if (id == "libretranslate") return _libre.get();
    return nullptr;
}

std::optional<Translator::Candidate> Translator::serverCandidate(const std::string& id) const {
    const auto& s = _options.server;
    // A server engine needs a non-empty key and no earlier rejection; LibreTranslate instead needs
    // a passing probe, and its key may be empty.
    if (id == "deepl" && !s.deepl.empty() && !_serverDeeplRejected) return Candidate{_deepl.get(), s.deepl, false};
    if (id == "google" && !s.google.empty() && !_serverGoogleRejected) return Candidate{_google.get(), s.google, false};
    if (id == "libretranslate" && libreUsable()) return Candidate{_libre.get(), s.libretranslateKey, false};
    return std::nullopt;
}

std::optional<Translator::Candidate> Translator::ownCandidate(const std::string& id, const UserChoice& user) const {
    // An own key counts only when the provider matches `id`, the key is non-empty and the engine
    // is DeepL or Google, so an own libretranslate never yields a candidate.
    if (!user.ownProvider || *user.ownProvider != id || !user.ownKey || user.ownKey->empty()) return std::nullopt;
    if (const auto* engine = remote(id); engine && (id == "deepl" || id == "google"))
        return Candidate{engine, *user.ownKey, true};
    return std::nullopt;
}

void Translator::noteFailure(const Candidate& c, const EngineError& e) const {
    // Only a rejected server key changes state; own-key rejections, quotas and outages are just
    // logged.
    if (!c.own && e.failure() == Failure::KeyRejected) {
        const std::string id = c.engine->id();
        if (id == "deepl") _serverDeeplRejected = true;
        if (id == "google") _serverGoogleRejected = true;
        if (id == "libretranslate") _serverLibreRejected = true;
    }
    // The message names the engine and the HTTP status or transport failure, never a key.
    if (_options.log)
        _options.log(std::string("translate: ") + e.what() + " (" + failureName(e.failure()) + ", " +
                     (c.own ? "user's key" : "server's key") + ")");
}

Translation Translator::offline(const std::string& text) const { return {_gloss.gloss(text), "", "offline"}; }

std::vector<EngineStatus> Translator::engines(const UserChoice& user) const {
    std::vector<EngineStatus> out;
    for (const auto& id : engineIds()) {
        // Available means sentence() could reach the engine with some key; offline is always
        // available.
        const bool available =
            id == "offline" || ownCandidate(id, user).has_value() || serverCandidate(id).has_value();
        out.push_back({id, available});
    }
    return out;
}

Translation Translator::sentence(const std::string& text, const UserChoice& user) const {
    const std::string& preferred = user.preferredEngine;
    // Both "offline" and "dictionary" select the gloss, which is empty when no word is known.
    if (preferred == "offline" || preferred == "dictionary") return offline(text);

    // A named engine gets no fallback: with no usable key it throws TranslateError Unavailable,
    // and its own failure is rethrown after noteFailure().
    if (preferred == "deepl" || preferred == "google" || preferred == "libretranslate") {
        auto candidate = ownCandidate(preferred, user);
        if (!candidate) candidate = serverCandidate(preferred);
        if (!candidate) throw TranslateError(Failure::Unavailable, preferred + ": not configured");
        try {
            return {candidate->engine->translate(text, candidate->key), "", preferred};
        } catch (const EngineError& e) {
            noteFailure(*candidate, e);
            throw;
        }
    }

    // Auto. The learner's own key first: its rejection or quota is theirs to fix, so it is
    // answered as it is; when only the network failed, the server's engines take over. The
    // server's engines fail over to the next one whatever went wrong, down to the gloss.
    if (user.ownProvider) {
        if (auto own = ownCandidate(*user.ownProvider, user)) {
            try {
                return {own->engine->translate(text, own->key), "", own->engine->id()};
            } catch (const EngineError& e) {
                noteFailure(*own, e);
                // Example: a 456 from the own DeepL key is Quota and rethrown; a timeout is
                // Unavailable, so the server's engines are tried.
                if (e.failure() != Failure::Unavailable) throw;
            }
        }
    }
    for (const char* id : {"deepl", "google", "libretranslate"}) {
        auto candidate = serverCandidate(id);
        if (!candidate) continue;
        try {
            return {candidate->engine->translate(text, candidate->key), "", id};
        } catch (const EngineError& e) {
            noteFailure(*candidate, e);
        }
    }
    return offline(text);
}

Translation Translator::word(const std::string& text, const UserChoice& user) const {
    std::string lowered = text;
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const std::string ipa = _options.ipa ? _options.ipa(lowered) : std::string();
    // A word the lexicon knows answers offline with no remote call; only unknown words reach
    // sentence() and the user's preference.
    if (auto meanings = _gloss.meanings(text); !meanings.empty()) return {meanings, ipa, "offline"};
    auto out = sentence(text, user);
    out.ipa = ipa;
    return out;
}

}  // namespace lumo::server::translate
