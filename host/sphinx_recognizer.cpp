/*
 * Runs PocketSphinx over 16 kHz mono audio, one turn at a time. initialize checks the input source
 * (the WAV file named by the environment variable, or a default microphone) and loads the decoder
 * once. listen chooses between a word grammar and the language model, resets the per-turn
 * counters, and starts either a zero-interval timer over the file or a QAudioSource. Both inputs
 * push samples through _feed, which reports partial results and calls _finish once the pause or
 * the overall limit is reached. _active gates each of these steps, so that cancel, errors and
 * _finish stop input and end the utterance only once per turn.
 */
#include "sphinx_recognizer.h"

#include "speech_grammar.h"

#include <pocketsphinx.h>

#include <QAudioFormat>
#include <QAudioSource>
#include <QFile>
#include <QFileInfo>
#include <QMediaDevices>
#include <QRegularExpression>
#include <QTimer>
#include <QtEndian>

namespace lumo::host {

namespace {

// The names under which the two searches are registered with the decoder; listen switches between
// them for each turn.
constexpr const char* grammarSearch = "lumo_word";
constexpr const char* lmSearch = "lumo_lm";
// File input is read in 100 ms pieces, each decoded before the next.
constexpr qsizetype fileChunkSamples = SphinxSpeechRecognizer::sampleRate / 10;

} // namespace

// Walks the RIFF chunks that follow the 12-byte header. Each chunk is a 4-byte id, a little-endian
// 4-byte size and a body padded to an even length. The fmt chunk must come before data and must
// describe PCM (format 1), one channel, `rate` Hz and 16 bits per sample.
QByteArray readPcm16Wav(const QString& path, int rate, QString* error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot open %1").arg(path);
        return {};
    }
    const QByteArray all = f.readAll();
    // The first 12 bytes are the RIFF id, the overall size and the WAVE tag, which every WAV file
    // starts with.
    if (all.size() < 12 || !all.startsWith("RIFF") || all.mid(8, 4) != "WAVE") {
        *error = QStringLiteral("%1 is not a WAV file").arg(path);
        return {};
    }
    bool formatOk = false;
    qsizetype pos = 12;
    while (pos + 8 <= all.size()) {
        const QByteArray id = all.mid(pos, 4);
        const quint32 size = qFromLittleEndian<quint32>(all.constData() + pos + 4);
        const qsizetype body = pos + 8;
        // body + 16 keeps the fields read below inside the buffer; a shorter fmt chunk is stepped
        // over like any other chunk.
        if (id == "fmt " && body + 16 <= all.size()) {
            const auto* d = all.constData() + body;
            const quint16 format = qFromLittleEndian<quint16>(d);
            const quint16 channels = qFromLittleEndian<quint16>(d + 2);
            const quint32 hz = qFromLittleEndian<quint32>(d + 4);
            const quint16 bits = qFromLittleEndian<quint16>(d + 14);
            formatOk = format == 1 && channels == 1 && int(hz) == rate && bits == 16;
            if (!formatOk) {
                *error = QStringLiteral("%1: need 16-bit mono PCM at %2 Hz").arg(path).arg(rate);
                return {};
            }
        } else if (id == "data") {
            if (!formatOk) {
                *error = QStringLiteral("%1: data before format").arg(path);
                return {};
            }
            // A declared size larger than what remains is cut to the bytes actually present, and
            // an odd length is trimmed to whole samples: 4001 bytes become 4000, which is 2000
            // samples.
            QByteArray data = all.mid(body, qMin<qsizetype>(size, all.size() - body));
            data.truncate(data.size() & ~qsizetype(1));
            return data;
        }
        // An odd-sized chunk is followed by a pad byte: with size 5, pos advances by 8 + 5 + 1 =
        // 14.
        pos = body + size + (size & 1);
    }
    *error = QStringLiteral("%1 has no audio data").arg(path);
    return {};
}

SphinxSpeechRecognizer::SphinxSpeechRecognizer(Model model, QObject* parent)
    : platform::SpeechRecognizer(parent), _model(std::move(model))
{
}

SphinxSpeechRecognizer::~SphinxSpeechRecognizer()
{
    // Input is stopped first; then the decoder and its configuration are freed, each only if it
    // was created.
    _stopInput();
    if (_ps)
        ps_free(_ps);
    if (_config)
        cmd_ln_free_r(_config);
}

bool SphinxSpeechRecognizer::_loadDecoder()
{
    // The decoder is loaded once, and later calls return straight away.
    if (_ps)
        return true;
    for (const QString& path : {_model.acoustic, _model.dictionary, _model.languageModel})
        if (!QFileInfo::exists(path)) {
            // _reason keeps the first missing path so that unavailableReason can show it.
            _reason = QStringLiteral("speech model missing: %1 (install pocketsphinx-en-us)").arg(path);
            return false;
        }
    const QByteArray hmm = _model.acoustic.toLocal8Bit(), dict = _model.dictionary.toLocal8Bit(),
                     lm = _model.languageModel.toLocal8Bit();
    // The decoder's own log goes nowhere unless asked for while debugging.
    const QByteArray log = qEnvironmentVariableIsSet("LUMO_SPHINX_LOG") ? qgetenv("LUMO_SPHINX_LOG") : "/dev/null";
    _config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-dict", dict.constData(), "-logfn",
                          log.constData(), "-samprate", "16000", nullptr);
    if (!_config || !(_ps = ps_init(_config))) {
        _reason = QStringLiteral("the speech decoder did not start");
        return false;
    }
    // The language model is registered as a named search rather than placed in the configuration,
    // so each turn can switch between it and the grammar search with ps_set_search.
    if (ps_set_lm_file(_ps, lmSearch, lm.constData()) < 0) {
        _reason = QStringLiteral("the language model could not be read: %1").arg(_model.languageModel);
        // On failure the decoder is freed and _ps is reset, so the next initialize starts over.
        ps_free(_ps);
        _ps = nullptr;
        return false;
    }
    // The same dictionary file is also loaded as a PhoneDictionary, which grammarWords needs.
    _dict = std::make_unique<PhoneDictionary>(_model.dictionary);
    return true;
}

QCoro::Task<bool> SphinxSpeechRecognizer::initialize()
{
    _reason.clear();
    // The variable is read again on every call, so it can be set before any initialize.
    _inputFile = qEnvironmentVariable(inputVariable);
    if (!_inputFile.isEmpty()) {
        if (!QFileInfo::exists(_inputFile)) {
            _reason = QStringLiteral("the input file %1 does not exist").arg(_inputFile);
            co_return false;
        }
    } else if (QMediaDevices::defaultAudioInput().isNull()) {
        _reason = QStringLiteral("no microphone");
        co_return false;
    }
    co_return _loadDecoder();
}

QCoro::Task<> SphinxSpeechRecognizer::listen(QString language, std::chrono::milliseconds pauseFor,
                                             std::chrono::milliseconds listenFor)
{
    // Any tag starting with "en" in any case, such as "en-GB", is accepted; other languages fail
    // before the decoder is touched.
    if (!language.startsWith(u"en"_qs, Qt::CaseInsensitive)) {
        Q_EMIT error(QStringLiteral("language %1 is not installed").arg(language));
        co_return;
    }
    // initialize runs here only when no decoder exists yet, and its reason becomes the error.
    if (!_ps && !co_await initialize()) {
        Q_EMIT error(_reason);
        co_return;
    }
    // A turn that is still running is ended first, so its input stops and the decoder can start a
    // new utterance.
    if (_active) {
        _stopInput();
        ps_end_utt(_ps);
        _active = false;
    }
    // A single plain word gets its grammar; anything else the language model.
    static const QRegularExpression plainWord(QStringLiteral("^[a-z]+$"));
    // Only a hint made of lower-case letters gets a grammar: "think" does, while "thank you" or
    // "don't" use the language model. A word missing from the dictionary also yields an empty
    // list.
    _grammar = plainWord.match(_expected).hasMatch() ? grammarWords(*_dict, _expected) : QStringList{};
    // The hint is for this turn only: the recogniser is shared, and the next screen may not give one.
    _expected.clear();
    const QByteArray jsgf = jsgfOf(_grammar).toUtf8();
    // An empty list, a grammar the decoder rejects or a failed switch all fall back to the
    // language model; _grammar is cleared so that lastGrammar and _finish see the fallback.
    if (_grammar.isEmpty() || ps_set_jsgf_string(_ps, grammarSearch, jsgf.constData()) < 0 ||
        ps_set_search(_ps, grammarSearch) < 0) {
        _grammar.clear();
        ps_set_search(_ps, lmSearch);
    }

    _samples = _lastSpeech = 0;
    _heardSpeech = false;
    _partial.clear();
    _utterance.clear();
    _pending.clear();
    // Durations are turned into sample counts: a 1500 ms pause is 1500 × 16000 / 1000 = 24000
    // samples.
    _pauseSamples = pauseFor.count() * sampleRate / 1000;
    _totalSamples = listenFor.count() * sampleRate / 1000;
    if (ps_start_utt(_ps) < 0) {
        Q_EMIT error(QStringLiteral("the speech decoder could not start listening"));
        co_return;
    }
    _active = true;

    if (!_inputFile.isEmpty()) {
        QString why;
        // The file is read again at the start of each turn, so every turn replays it from the
        // beginning.
        _fileData = readPcm16Wav(_inputFile, sampleRate, &why);
        if (_fileData.isEmpty()) {
            _active = false;
            ps_end_utt(_ps);
            Q_EMIT error(why);
            co_return;
        }
        _filePos = 0;
        if (!_fileTimer) {
            _fileTimer = new QTimer(this);
            // A zero-interval timer feeds one piece on each pass of the event loop, so the loop
            // keeps running between pieces; the timer is created once and reused.
            _fileTimer->setInterval(0);
            connect(_fileTimer, &QTimer::timeout, this, &SphinxSpeechRecognizer::_feedFile);
        }
        _fileTimer->start();
    } else {
        QAudioFormat format;
        format.setSampleRate(sampleRate);
        format.setChannelCount(1);
        format.setSampleFormat(QAudioFormat::Int16);
        const QAudioDevice device = QMediaDevices::defaultAudioInput();
        // The device must accept 16-bit mono at exactly the rate the decoder was configured for.
        if (device.isNull() || !device.isFormatSupported(format)) {
            _active = false;
            ps_end_utt(_ps);
            Q_EMIT error(device.isNull() ? QStringLiteral("no microphone")
                                         : QStringLiteral("the microphone does not record 16 kHz mono"));
            co_return;
        }
        _source = new QAudioSource(device, format, this);
        // Any state change that carries an error while a turn is active ends the turn and reports
        // it.
        connect(_source, &QAudioSource::stateChanged, this, [this](QAudio::State) {
            if (_active && _source && _source->error() != QAudio::NoError) {
                _stopInput();
                ps_end_utt(_ps);
                _active = false;
                Q_EMIT error(QStringLiteral("the microphone stopped"));
            }
        });
        // start() with no argument returns the QIODevice that the samples are read from; a null
        // result means the device did not open.
        _device = _source->start();
        if (!_device) {
            _active = false;
            ps_end_utt(_ps);
            Q_EMIT error(QStringLiteral("the microphone could not be opened"));
            co_return;
        }
        connect(_device, &QIODevice::readyRead, this, [this] {
            if (!_device)
                return;
            _pending += _device->readAll();
            // Only whole 2-byte samples are passed on, and an odd trailing byte waits in _pending
            // for the next read: 4801 bytes pending gives 2400 samples and keeps 1 byte.
            const qsizetype whole = _pending.size() / 2;
            if (whole == 0)
                return;
            const QByteArray chunk = _pending.left(whole * 2);
            _pending.remove(0, whole * 2);
            _feed(reinterpret_cast<const qint16*>(chunk.constData()), whole);
        });
    }
    Q_EMIT status(QStringLiteral("listening"));
}

void SphinxSpeechRecognizer::_feedFile()
{
    // This stops the timer when the turn was finished or cancelled between ticks.
    if (!_active) {
        _fileTimer->stop();
        return;
    }
    const qsizetype total = _fileData.size() / 2;
    if (_filePos >= total) {
        // The file ends as the speaker would fall silent.
        _finish();
        return;
    }
    // The last piece may be shorter: a 25000-sample file is fed as fifteen pieces of 1600 samples
    // followed by one of 1000.
    const qsizetype n = qMin(fileChunkSamples, total - _filePos);
    _feed(reinterpret_cast<const qint16*>(_fileData.constData()) + _filePos, n);
    _filePos += n;
}

void SphinxSpeechRecognizer::_feed(const qint16* samples, qsizetype count)
{
    if (!_active)
        return;
    // The samples are also kept in _utterance, so _finish can decode them again with the language
    // model.
    ps_process_raw(_ps, samples, size_t(count), FALSE, FALSE);
    _utterance.insert(_utterance.end(), samples, samples + count);
    _samples += count;
    if (ps_get_in_speech(_ps)) {
        _heardSpeech = true;
        _lastSpeech = _samples;
    }
    int32 score = 0;
    const char* hyp = ps_get_hyp(_ps, &score);
    const QString words = hyp ? QString::fromUtf8(hyp).trimmed() : QString();
    // A partial result is emitted only when the hypothesis changes, so pieces that leave the words
    // unchanged stay silent.
    if (!words.isEmpty() && words != _partial) {
        _partial = words;
        Q_EMIT result({words, false});
    }
    // quiet counts the samples since the last piece that held speech. Before any speech
    // _lastSpeech is 0, so a turn that stays silent from the start also ends after the pause.
    const qint64 quiet = _samples - _lastSpeech;
    if (quiet >= _pauseSamples || _samples >= _totalSamples)
        _finish();
}

QString SphinxSpeechRecognizer::_decodeAgainWithLanguageModel()
{
    // If either call fails, the fallback returns nothing and _finish emits no final result.
    if (ps_set_search(_ps, lmSearch) < 0 || ps_start_utt(_ps) < 0)
        return {};
    // The whole stored utterance is processed in one call, marked as a full utterance by the last
    // argument.
    ps_process_raw(_ps, _utterance.data(), _utterance.size(), FALSE, TRUE);
    ps_end_utt(_ps);
    int32 score = 0;
    const char* hyp = ps_get_hyp(_ps, &score);
    return hyp ? QString::fromUtf8(hyp).trimmed() : QString();
}

void SphinxSpeechRecognizer::_finish()
{
    // The early return makes _finish run once per turn, whether _feed or _feedFile calls it.
    if (!_active)
        return;
    _active = false;
    _stopInput();
    ps_end_utt(_ps);
    int32 score = 0;
    const char* hyp = ps_get_hyp(_ps, &score);
    QString words = hyp ? QString::fromUtf8(hyp).trimmed() : QString();
    // The open fallback: speech the grammar cannot place is read by the language model.
    if (words.isEmpty() && _heardSpeech && !_grammar.isEmpty())
        words = _decodeAgainWithLanguageModel();
    // The kept samples are dropped only after the fallback has had its chance to use them.
    _utterance.clear();
    // An empty hypothesis emits no result, only the "done" status.
    if (!words.isEmpty())
        Q_EMIT result({words, true});
    Q_EMIT status(QStringLiteral("done"));
}

void SphinxSpeechRecognizer::_stopInput()
{
    // _source may already be null, for example with file input or after an earlier stop.
    // deleteLater defers the deletion because this can run from inside the source's own
    // stateChanged handler.
    if (_fileTimer)
        _fileTimer->stop();
    if (_source) {
        _source->stop();
        _source->deleteLater();
    }
    _source = nullptr;
    _device = nullptr;
}

QCoro::Task<> SphinxSpeechRecognizer::cancel()
{
    // Cancelling an idle recogniser does nothing; an active turn ends without emitting a result.
    if (!_active)
        co_return;
    _active = false;
    _stopInput();
    ps_end_utt(_ps);
    _utterance.clear();
    Q_EMIT status(QStringLiteral("notListening"));
}

} // namespace lumo::host
