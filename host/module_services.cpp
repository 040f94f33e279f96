#include "module_services.h"

#include <QCoreApplication>
#include <QDir>

#include <stdexcept>

namespace lumo::host {

HostModule::HostModule(QString name, QString dir) : _name(std::move(name)), _dir(std::move(dir)) {}

QString HostModule::fileName() const
{
    // An empty dir means the program's own folder, so HostModule("media") looks for
    // liblumo-media.so beside the executable.
    const QString dir = _dir.isEmpty() ? QCoreApplication::applicationDirPath() : _dir;
    return QDir(dir).filePath(QStringLiteral("liblumo-%1.so").arg(_name));
}

QFunctionPointer HostModule::resolve(const char* symbol)
{
    // The library is loaded at most once; after a failed load isLoaded() stays false, so the next
    // resolve() tries the load again and throws again.
    if (!_library.isLoaded()) {
        _library.setFileName(fileName());
        if (!_library.load())
            throw std::runtime_error(
                QStringLiteral("%1 module: %2").arg(_name, _library.errorString()).toStdString());
    }
    // A missing symbol is reported with the loader's own error text, in the same "name module:
    // error" form as a failed load.
    QFunctionPointer entry = _library.resolve(symbol);
    if (!entry)
        throw std::runtime_error(QStringLiteral("%1 module: %2").arg(_name, _library.errorString()).toStdString());
    return entry;
}

// ---- keyring

ModuleCredentialStore::ModuleCredentialStore(std::shared_ptr<HostModule> module) : _module(std::move(module)) {}

platform::CredentialStore& ModuleCredentialStore::store()
{
    // The entry point runs on the first call only; if resolve() throws, _store stays empty and the
    // next call tries again.
    if (!_store) {
        auto create = reinterpret_cast<CreateCredentialStore>(_module->resolve("lumo_create_credential_store"));
        _store.reset(create());
    }
    return *_store;
}

QCoro::Task<std::optional<QString>> ModuleCredentialStore::read(QString key)
{
    // The real store is resolved before each call, so a missing module surfaces as this task's
    // exception rather than a crash.
    co_return co_await store().read(key);
}

QCoro::Task<> ModuleCredentialStore::write(QString key, QString value)
{
    co_await store().write(key, value);
}

QCoro::Task<> ModuleCredentialStore::remove(QString key)
{
    co_await store().remove(key);
}

// ---- sound

std::unique_ptr<platform::AudioPlayer> ModuleAudioPlayerFactory::create()
{
    // Unlike the keyring and the recogniser, the factories resolve and call the entry point on
    // every create(), handing each new object to the caller.
    auto make = reinterpret_cast<CreateAudioPlayer>(_module->resolve("lumo_create_audio_player"));
    return std::unique_ptr<platform::AudioPlayer>(make());
}

std::unique_ptr<platform::TextToSpeech> ModuleTextToSpeechFactory::create()
{
    auto make = reinterpret_cast<CreateTextToSpeech>(_module->resolve("lumo_create_text_to_speech"));
    return std::unique_ptr<platform::TextToSpeech>(make());
}

// ---- speech recognition

ModuleSpeechRecognizer::ModuleSpeechRecognizer(std::shared_ptr<HostModule> module, QObject* parent)
    : platform::SpeechRecognizer(parent), _module(std::move(module))
{
}

platform::SpeechRecognizer& ModuleSpeechRecognizer::recognizer()
{
    if (!_recognizer) {
        auto make = reinterpret_cast<CreateSpeechRecognizer>(_module->resolve("lumo_create_speech_recognizer"));
        platform::SpeechRecognizer* real = make();
        real->setParent(this);
        connect(real, &platform::SpeechRecognizer::result, this, &platform::SpeechRecognizer::result);
        connect(real, &platform::SpeechRecognizer::status, this, &platform::SpeechRecognizer::status);
        connect(real, &platform::SpeechRecognizer::error, this, &platform::SpeechRecognizer::error);
        _recognizer = real;
    }
    return *_recognizer;
}

QCoro::Task<bool> ModuleSpeechRecognizer::initialize()
{
    platform::SpeechRecognizer* real = nullptr;
    // Only the load is guarded here: an exception thrown by the real initialize() below still
    // reaches the caller.
    try {
        real = &recognizer();
    } catch (const std::exception& e) {
        // Like a machine without the model: recognition is unavailable.
        qWarning("Lumo: %s", e.what());
        co_return false;
    }
    co_return co_await real->initialize();
}

QCoro::Task<> ModuleSpeechRecognizer::listen(QString language, std::chrono::milliseconds pauseFor,
                                             std::chrono::milliseconds listenFor)
{
    co_await recognizer().listen(language, pauseFor, listenFor);
}

QCoro::Task<> ModuleSpeechRecognizer::cancel()
{
    // Nothing can be listening before the module is loaded.
    if (_recognizer)
        co_await _recognizer->cancel();
}

void ModuleSpeechRecognizer::setExpectedPhrase(QString phrase)
{
    // A hint only: without the module there is no turn for it to help.
    try {
        // If resolving throws, the hint is dropped with a warning, and a later call tries the load
        // again.
        recognizer().setExpectedPhrase(phrase);
    } catch (const std::exception& e) {
        qWarning("Lumo: %s", e.what());
    }
}

} // namespace lumo::host
