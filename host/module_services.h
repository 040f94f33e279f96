#pragma once
// Stand-ins for the services whose libraries are large: the keyring
// (QtKeychain), sound (Qt Multimedia, Qt TextToSpeech) and speech recognition
// (PocketSphinx). Each loads its module, a shared library next to the program,
// the first time it is used, so that start-up maps none of them.

#include "platform/services/audio_player.h"
#include "platform/services/credential_store.h"
#include "platform/services/speech_recognizer.h"
#include "platform/services/text_to_speech.h"

#include <QLibrary>
#include <QPointer>

#include <memory>

namespace lumo::host {

// The modules' entry points: each creates one service object, owned by the caller.
extern "C" {
using CreateCredentialStore = platform::CredentialStore* (*)();
using CreateAudioPlayer = platform::AudioPlayer* (*)();
using CreateTextToSpeech = platform::TextToSpeech* (*)();
using CreateSpeechRecognizer = platform::SpeechRecognizer* (*)();
}

// One module, opened on the first resolve() and kept open for the program's life.
class HostModule {
public:
    // `name` without prefix or suffix ("keyring" is liblumo-keyring.so), looked
    // for in `dir` (the program's own folder by default).
    explicit HostModule(QString name, QString dir = {});

    QString fileName() const;
    // The entry point `symbol`; throws, naming the file and the loader's
    // error, when the module cannot be opened or lacks it.
    QFunctionPointer resolve(const char* symbol);

private:
    QString _name;
    QString _dir;
    QLibrary _library;
};

class ModuleCredentialStore : public platform::CredentialStore {
public:
    explicit ModuleCredentialStore(std::shared_ptr<HostModule> module);
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

private:
    platform::CredentialStore& store();
    std::shared_ptr<HostModule> _module;
    std::unique_ptr<platform::CredentialStore> _store;
};

class ModuleAudioPlayerFactory : public platform::AudioPlayerFactory {
public:
    explicit ModuleAudioPlayerFactory(std::shared_ptr<HostModule> module) : _module(std::move(module)) {}
    std::unique_ptr<platform::AudioPlayer> create() override;

private:
    std::shared_ptr<HostModule> _module;
};

class ModuleTextToSpeechFactory : public platform::TextToSpeechFactory {
public:
    explicit ModuleTextToSpeechFactory(std::shared_ptr<HostModule> module) : _module(std::move(module)) {}
    std::unique_ptr<platform::TextToSpeech> create() override;

private:
    std::shared_ptr<HostModule> _module;
};

// One recogniser shared by the screens, so the stand-in is one too: it passes
// the calls on and the real recogniser's signals back.
class ModuleSpeechRecognizer : public platform::SpeechRecognizer {
    Q_OBJECT
public:
    explicit ModuleSpeechRecognizer(std::shared_ptr<HostModule> module, QObject* parent = nullptr);
    QCoro::Task<bool> initialize() override;
    QCoro::Task<> listen(QString language, std::chrono::milliseconds pauseFor,
                         std::chrono::milliseconds listenFor) override;
    QCoro::Task<> cancel() override;
    void setExpectedPhrase(QString phrase) override;

private:
    platform::SpeechRecognizer& recognizer();
    std::shared_ptr<HostModule> _module;
    QPointer<platform::SpeechRecognizer> _recognizer;
};

} // namespace lumo::host
