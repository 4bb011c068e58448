// The sound device on OpenAL Soft: opening it quietly, the context (plain
// stereo unless the user's OpenAL configuration asks for HRTF), buffers and
// sources, and carrying out each frame's mixing plan in one batch.
#include "audio/audio.h"

#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "platform/system.h"

namespace {

constexpr int kSilenceBuffers = 48;  // 1 to 48 ms of silence queued before a delayed sound

// ---------------------------------------------------------------- quiet opening

// OpenAL Soft's ALSA back end leaves ALSA's errors (a machine without a
// sound card has several) to ALSA's default handler, which prints them on
// standard error. While the device opens they are kept here instead, and
// named in the Debug mode's one line; later ones are dropped. The handler's
// type is ALSA's, declared here so that no ALSA header is needed.
using AlsaErrorHandler = void (*)(const char* file, int line, const char* function, int err, const char* fmt,
                                  ...);
std::atomic<bool> alsaCapturing{false};
char alsaMessage[200] = {};

void KeepAlsaMessage(const char*, int, const char*, int, const char* fmt, ...)
{
    if (!alsaCapturing.load() || fmt == nullptr) {
        return;
    }
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(alsaMessage, sizeof alsaMessage, fmt, args);
    va_end(args);
}

// Installs KeepAlsaMessage in the ALSA library OpenAL has loaded, if any.
void QuietAlsa()
{
    void* library = dlopen("libasound.so.2", RTLD_LAZY | RTLD_NOLOAD);
    if (library == nullptr) {
        return;
    }
    using SetHandler = int (*)(AlsaErrorHandler);
    auto set = reinterpret_cast<SetHandler>(dlsym(library, "snd_lib_error_set_handler"));
    if (set != nullptr) {
        set(KeepAlsaMessage);
    }
    dlclose(library);
}

std::string Hex(int value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
    return text;
}

}  // namespace

// ---------------------------------------------------------------- the device

struct AudioDevice {
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    bool loopback = false;
    std::vector<ALuint> clips;  // one buffer per bank clip
    std::array<ALuint, kSilenceBuffers> silences{};
    std::array<ALuint, kVoiceCount> voices{};
    std::array<ALuint, kScrapeVoiceCount> scrapes{};
    ALuint rubble = 0;
    // The loops as last set: clip bound and whether it plays.
    struct AppliedLoop {
        size_t clip = SIZE_MAX;
        bool playing = false;
    };
    std::array<AppliedLoop, kScrapeVoiceCount> appliedScrapes;
    AppliedLoop appliedRubble;
    std::vector<ALuint> paused;  // sources PauseAudio paused
    LPALDEFERUPDATESSOFT deferUpdates = nullptr;
    LPALPROCESSUPDATESSOFT processUpdates = nullptr;
    LPALCRENDERSAMPLESSOFT renderSamples = nullptr;
};

namespace {

void ReleaseDevice(AudioDevice* d)
{
    if (d == nullptr) {
        return;
    }
    if (d->context != nullptr) {
        alcMakeContextCurrent(d->context);
        std::vector<ALuint> sources(d->voices.begin(), d->voices.end());
        sources.insert(sources.end(), d->scrapes.begin(), d->scrapes.end());
        sources.push_back(d->rubble);
        sources.erase(std::remove(sources.begin(), sources.end(), 0u), sources.end());
        if (!sources.empty()) {
            alSourceStopv(static_cast<ALsizei>(sources.size()), sources.data());
            for (ALuint s : sources) {
                alSourcei(s, AL_BUFFER, 0);
            }
            alDeleteSources(static_cast<ALsizei>(sources.size()), sources.data());
        }
        std::vector<ALuint> buffers(d->clips);
        buffers.insert(buffers.end(), d->silences.begin(), d->silences.end());
        buffers.erase(std::remove(buffers.begin(), buffers.end(), 0u), buffers.end());
        if (!buffers.empty()) {
            alDeleteBuffers(static_cast<ALsizei>(buffers.size()), buffers.data());
        }
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(d->context);
    }
    if (d->device != nullptr) {
        alcCloseDevice(d->device);
    }
    delete d;
}

// Opens the sound card (or the loopback device) with a current context; null
// with the reason in failure.
AudioDevice* OpenDevice(const AudioOptions& options, std::string& failure)
{
    auto* d = new AudioDevice();
    d->loopback = options.loopback;
    d->paused.reserve(kVoiceCount + kScrapeVoiceCount + 1);
    std::vector<ALCint> attributes;
    if (options.loopback) {
        if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback")) {
            failure = "the sound library has no loopback device";
            ReleaseDevice(d);
            return nullptr;
        }
        auto openLoopback = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(
            alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
        d->renderSamples =
            reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
        d->device = openLoopback != nullptr ? openLoopback(nullptr) : nullptr;
        attributes = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT,
                      ALC_FLOAT_SOFT,           ALC_FREQUENCY,   options.loopbackRate};
    } else {
        // Loads the back ends (ALSA among them) before anything can print.
        alcIsExtensionPresent(nullptr, "ALC_ENUMERATION_EXT");
        QuietAlsa();
        alsaMessage[0] = '\0';
        alsaCapturing = true;
        d->device = alcOpenDevice(nullptr);
        alsaCapturing = false;
    }
    if (d->device == nullptr) {
        failure = "no sound device could be opened";
        if (alsaMessage[0] != '\0') {
            failure += std::string(" (ALSA: ") + alsaMessage + ")";
        }
        ReleaseDevice(d);
        return nullptr;
    }
    // Plain stereo unless the user's OpenAL configuration turns HRTF on,
    // which overrides this request.
    if (alcIsExtensionPresent(d->device, "ALC_SOFT_HRTF")) {
        attributes.insert(attributes.end(), {ALC_HRTF_SOFT, ALC_FALSE});
    }
    // Rendered sound is measured as mixed: no limiter on the loopback.
    if (options.loopback && alcIsExtensionPresent(d->device, "ALC_SOFT_output_limiter")) {
        attributes.insert(attributes.end(), {ALC_OUTPUT_LIMITER_SOFT, ALC_FALSE});
    }
    attributes.push_back(0);
    d->context = alcCreateContext(d->device, attributes.data());
    if (d->context == nullptr || alcMakeContextCurrent(d->context) == ALC_FALSE) {
        failure = "the sound device made no context (error " + Hex(alcGetError(d->device)) + ")";
        ReleaseDevice(d);
        return nullptr;
    }
    if (alIsExtensionPresent("AL_SOFT_deferred_updates")) {
        d->deferUpdates = reinterpret_cast<LPALDEFERUPDATESSOFT>(alGetProcAddress("alDeferUpdatesSOFT"));
        d->processUpdates =
            reinterpret_cast<LPALPROCESSUPDATESSOFT>(alGetProcAddress("alProcessUpdatesSOFT"));
    }
    return d;
}

// The bank's clips and the silences as buffers, the sources and the
// distance model; false with the reason in failure.
bool MakeSoundObjects(AudioDevice& d, SoundBank& bank, std::string& failure)
{
    alGetError();
    d.clips.assign(bank.clips.size(), 0);
    alGenBuffers(static_cast<ALsizei>(d.clips.size()), d.clips.data());
    alGenBuffers(kSilenceBuffers, d.silences.data());
    for (size_t i = 0; i < bank.clips.size(); ++i) {
        std::vector<int16_t>& samples = bank.clips[i].samples;
        alBufferData(d.clips[i], AL_FORMAT_MONO16, samples.data(),
                     static_cast<ALsizei>(samples.size() * sizeof(int16_t)), kBankRate);
        std::vector<int16_t>().swap(samples);
    }
    std::vector<int16_t> silence(static_cast<size_t>(kBankRate / 1000 * kSilenceBuffers), 0);
    for (int ms = 1; ms <= kSilenceBuffers; ++ms) {
        alBufferData(d.silences[static_cast<size_t>(ms - 1)], AL_FORMAT_MONO16, silence.data(),
                     static_cast<ALsizei>(kBankRate / 1000 * ms * static_cast<int>(sizeof(int16_t))),
                     kBankRate);
    }
    alGenSources(kVoiceCount, d.voices.data());
    alGenSources(kScrapeVoiceCount, d.scrapes.data());
    alGenSources(1, &d.rubble);
    const ALenum error = alGetError();
    if (error != AL_NO_ERROR) {
        failure = "the sound device refused the sounds (error " + Hex(error) + ")";
        return false;
    }
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    alDopplerFactor(0.0f);
    auto place = [](ALuint source, float rolloff) {
        alSourcef(source, AL_REFERENCE_DISTANCE, kReferenceDistance);
        alSourcef(source, AL_MAX_DISTANCE, kMaxDistance);
        alSourcef(source, AL_ROLLOFF_FACTOR, rolloff);
    };
    for (ALuint s : d.voices) {
        place(s, 1.0f);
    }
    for (ALuint s : d.scrapes) {
        place(s, 1.0f);
        alSourcei(s, AL_LOOPING, AL_TRUE);
    }
    // The rubble's loudness already counts the distance of what fed it.
    place(d.rubble, 0.0f);
    alSourcei(d.rubble, AL_LOOPING, AL_TRUE);
    return alGetError() == AL_NO_ERROR;
}

// The game's world is left-handed, OpenAL's right-handed: z is mirrored.
void SetPosition(ALuint source, const Float3& p)
{
    alSource3f(source, AL_POSITION, p.x, p.y, -p.z);
}

void SetListener(const AudioListener& listener, float gain)
{
    alListener3f(AL_POSITION, listener.position.x, listener.position.y, -listener.position.z);
    const ALfloat orientation[6] = {listener.forward.x, listener.forward.y, -listener.forward.z,
                                    listener.up.x,      listener.up.y,      -listener.up.z};
    alListenerfv(AL_ORIENTATION, orientation);
    alListenerf(AL_GAIN, gain);
}

void StartVoice(AudioDevice& d, const VoiceStart& start)
{
    const ALuint source = d.voices[static_cast<size_t>(start.voice)];
    alSourceStop(source);
    alSourcei(source, AL_BUFFER, 0);
    // A delay inside the frame is silence queued ahead of the sound; the
    // pitch plays it faster or slower too.
    const int ms =
        std::clamp(static_cast<int>(std::lround(start.delay * 1000.0f * start.pitch)), 0, kSilenceBuffers);
    ALuint queue[2];
    ALsizei count = 0;
    if (ms > 0) {
        queue[count++] = d.silences[static_cast<size_t>(ms - 1)];
    }
    queue[count++] = d.clips[start.clip];
    alSourceQueueBuffers(source, count, queue);
    alSourcef(source, AL_GAIN, start.gain);
    alSourcef(source, AL_PITCH, start.pitch);
    SetPosition(source, start.position);
    alSourcePlay(source);
}

void ApplyLoop(AudioDevice& d, ALuint source, AudioDevice::AppliedLoop& applied, const LoopVoice& loop)
{
    if (!loop.playing) {
        if (applied.playing) {
            alSourceStop(source);
            applied.playing = false;
        }
        return;
    }
    if (!applied.playing || applied.clip != loop.clip) {
        alSourceStop(source);
        alSourcei(source, AL_BUFFER, static_cast<ALint>(d.clips[loop.clip]));
        alSourcePlay(source);
        applied.clip = loop.clip;
        applied.playing = true;
    }
    alSourcef(source, AL_GAIN, loop.gain);
    alSourcef(source, AL_PITCH, loop.pitch);
    SetPosition(source, loop.position);
}

void Publish(Audio& audio, AudioState state)
{
    audio.state.store(state, std::memory_order_release);
}

void Fail(Audio& audio, const std::string& reason)
{
    audio.failure = reason;
    if (audio.options.debug) {
        WriteStandardError("sound: " + reason + "; playing without sound\n");
    }
    Publish(audio, AudioState::Failed);
}

// The starting thread's work: the device, the bank, the objects.
void Bring(Audio& audio)
{
    std::string failure;
    AudioDevice* d = OpenDevice(audio.options, failure);
    if (d == nullptr) {
        Fail(audio, failure);
        return;
    }
    // The device's own mixing thread runs by now, at the game's priority;
    // making the bank gives way to the game's threads.
    if (!audio.options.loopback) {
        setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 10);
    }
    const auto begin = std::chrono::steady_clock::now();
    SynthesiseBank(audio.bank, audio.options.seed, &audio.cancel);
    audio.synthesisSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    if (audio.cancel.load()) {
        ReleaseDevice(d);
        Publish(audio, AudioState::Off);
        return;
    }
    if (!MakeSoundObjects(*d, audio.bank, failure)) {
        ReleaseDevice(d);
        Fail(audio, failure);
        return;
    }
    audio.mixer = Mixer();
    audio.mixer.bank = &audio.bank;
    audio.device = d;
    Publish(audio, AudioState::Ready);
}

// Ready, with its context the current one (OpenAL has one for the whole
// process; the tests make several).
bool IsReady(const Audio& audio)
{
    if (audio.state.load(std::memory_order_acquire) != AudioState::Ready) {
        return false;
    }
    if (alcGetCurrentContext() != audio.device->context) {
        alcMakeContextCurrent(audio.device->context);
    }
    return true;
}

}  // namespace

void StartAudio(Audio& audio, const AudioOptions& options)
{
    StopAudio(audio);
    audio.options = options;
    audio.failure.clear();
    audio.paused = false;
    audio.cancel = false;
    if (!(options.gain > 0.0f)) {
        Publish(audio, AudioState::Off);
        return;
    }
    // The library's log would name every device it could not open; the
    // user's own setting of it is kept. Set before the game's threads run.
    setenv("ALSOFT_LOGLEVEL", "0", 0);
    Publish(audio, AudioState::Starting);
    audio.launched = false;
    if (!options.deferred) {
        LaunchAudio(audio);
    }
}

void LaunchAudio(Audio& audio)
{
    if (audio.launched || CurrentAudioState(audio) != AudioState::Starting) {
        return;
    }
    audio.launched = true;
    if (audio.options.loopback) {
        Bring(audio);
        return;
    }
    try {
        audio.starter = std::thread([&audio] { Bring(audio); });
    } catch (const std::system_error&) {
        Bring(audio);
    }
}

AudioState CurrentAudioState(const Audio& audio)
{
    return audio.state.load(std::memory_order_acquire);
}

void PlayAudioFrame(Audio& audio, const SoundFrame& frame, const AudioListener& listener)
{
    if (!IsReady(audio)) {
        return;
    }
    AudioDevice& d = *audio.device;
    PlanFrame(audio.mixer, frame, audio.plan);
    if (d.deferUpdates != nullptr) {
        d.deferUpdates();
    }
    if (audio.paused) {
        if (!d.paused.empty()) {
            alSourcePlayv(static_cast<ALsizei>(d.paused.size()), d.paused.data());
        }
        d.paused.clear();
        audio.paused = false;
    }
    SetListener(listener, audio.options.gain);
    for (int i = 0; i < audio.plan.startCount; ++i) {
        StartVoice(d, audio.plan.starts[static_cast<size_t>(i)]);
    }
    for (size_t i = 0; i < d.scrapes.size(); ++i) {
        ApplyLoop(d, d.scrapes[i], d.appliedScrapes[i], audio.plan.scrapes[i]);
    }
    ApplyLoop(d, d.rubble, d.appliedRubble, audio.plan.rubble);
    if (d.processUpdates != nullptr) {
        d.processUpdates();
    }
}

void PauseAudio(Audio& audio)
{
    if (!IsReady(audio) || audio.paused) {
        return;
    }
    AudioDevice& d = *audio.device;
    d.paused.clear();
    auto pauseIfPlaying = [&d](ALuint source) {
        ALint state = 0;
        alGetSourcei(source, AL_SOURCE_STATE, &state);
        if (state == AL_PLAYING) {
            d.paused.push_back(source);
        }
    };
    for (ALuint s : d.voices) {
        pauseIfPlaying(s);
    }
    for (ALuint s : d.scrapes) {
        pauseIfPlaying(s);
    }
    pauseIfPlaying(d.rubble);
    if (!d.paused.empty()) {
        alSourcePausev(static_cast<ALsizei>(d.paused.size()), d.paused.data());
    }
    audio.paused = true;
}

void RenderAudio(Audio& audio, float* out, int32_t frames)
{
    if (!IsReady(audio) || !audio.device->loopback || audio.device->renderSamples == nullptr || frames <= 0) {
        return;
    }
    audio.device->renderSamples(audio.device->device, out, frames);
}

Audio::~Audio()
{
    StopAudio(*this);
}

void StopAudio(Audio& audio)
{
    audio.cancel = true;
    if (audio.starter.joinable()) {
        audio.starter.join();
    }
    ReleaseDevice(audio.device);
    audio.device = nullptr;
    audio.bank = SoundBank();
    audio.mixer = Mixer();
    audio.paused = false;
    audio.launched = false;
    Publish(audio, AudioState::Off);
}
