#pragma once
// Speech recognition on the machine: PocketSphinx with the US English model,
// fed 16 kHz mono from the microphone (Qt Multimedia) or, for tests, from the
// WAV file named by LUMO_SPEECH_INPUT_WAV. An expected word narrows the search
// to a grammar of the word and its likely mispronunciations, with the general
// language model as the fallback when the grammar finds nothing.

#include "platform/services/speech_recognizer.h"

#include <QByteArray>
#include <QPointer>
#include <QString>

#include <memory>
#include <vector>

class QAudioSource;
class QIODevice;
class QTimer;
struct ps_decoder_s;
struct cmd_ln_s;

namespace lumo::host {

class PhoneDictionary;

// Debian's pocketsphinx-en-us files.
struct SphinxModel {
    QString acoustic = QStringLiteral("/usr/share/pocketsphinx/model/en-us/en-us");
    QString dictionary = QStringLiteral("/usr/share/pocketsphinx/model/en-us/cmudict-en-us.dict");
    QString languageModel = QStringLiteral("/usr/share/pocketsphinx/model/en-us/en-us.lm.bin");
};

class SphinxSpeechRecognizer : public platform::SpeechRecognizer {
    Q_OBJECT
public:
    static constexpr int sampleRate = 16000;
    static constexpr const char* inputVariable = "LUMO_SPEECH_INPUT_WAV";

    using Model = SphinxModel;

    explicit SphinxSpeechRecognizer(Model model = {}, QObject* parent = nullptr);
    ~SphinxSpeechRecognizer() override;

    QCoro::Task<bool> initialize() override;
    QCoro::Task<> listen(QString language, std::chrono::milliseconds pauseFor,
                         std::chrono::milliseconds listenFor) override;
    QCoro::Task<> cancel() override;
    void setExpectedPhrase(QString phrase) override { _expected = phrase.trimmed().toLower(); }

    // Why initialize() answered false; empty while available.
    QString unavailableReason() const { return _reason; }
    // The words the last turn was decoded against; empty for the language model.
    QStringList lastGrammar() const { return _grammar; }
    bool listening() const { return _active; }
    // Samples of the last turn taken from the input, at 16 kHz.
    qint64 consumedSamples() const { return _samples; }

private:
    bool _loadDecoder();
    void _feed(const qint16* samples, qsizetype count);
    void _feedFile();
    void _finish();
    void _stopInput();
    QString _decodeAgainWithLanguageModel();

    Model _model;
    ps_decoder_s* _ps = nullptr;
    cmd_ln_s* _config = nullptr;
    std::unique_ptr<PhoneDictionary> _dict;
    QString _reason;
    QString _expected;
    QStringList _grammar;
    QString _inputFile;

    bool _active = false;
    qint64 _samples = 0, _lastSpeech = 0, _pauseSamples = 0, _totalSamples = 0;
    bool _heardSpeech = false;
    QString _partial;
    std::vector<qint16> _utterance;

    QPointer<QAudioSource> _source;
    QPointer<QIODevice> _device;
    QByteArray _pending; // half a sample left from the last read
    QByteArray _fileData;
    qsizetype _filePos = 0;
    QTimer* _fileTimer = nullptr;
};

// The 16-bit mono PCM samples of a WAV file at `rate` Hz; empty with `error`
// set when it is not one.
QByteArray readPcm16Wav(const QString& path, int rate, QString* error);

} // namespace lumo::host
