/*
 * Puts the simulated loudspeaker on a PipeWire server as two mono 48 kHz float nodes: audio played
 * into the sink is queued in a FIFO, and the source takes it back a fixed kLag samples later, runs
 * it through SpeakerPath::process and delivers the result as its own buffer. start() creates a
 * thread loop, context, core and both streams, then waits under the loop's lock until the server
 * has both nodes in its graph and has answered a sync; the stream and core callbacks record the
 * first failure and wake that wait. stop() tears everything down in reverse, including what a
 * failed start() left behind.
 */
#include "sim/pipewire/SpeakerNodes.h"

#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

namespace velotune::simaudio {

namespace {

constexpr std::uint32_t kRate = 48000;
// 65536 is a power of two, so positions taken modulo it stay continuous when the running counters
// overflow.
constexpr std::size_t kFifoSize = 1 << 16;  // samples; far more than any quantum
// The largest quantum served: `input` is sized to it so the source callback never allocates, and
// larger requests are cut to it.
constexpr std::size_t kMaxQuantum = 8192;
// From the sink to the source: twice the largest quantum a player usually
// asks for (4096), 85 ms.
constexpr std::size_t kLag = 8192;

}  // namespace

struct SpeakerNodes::Impl {
    explicit Impl(SpeakerPath& p) : path(p), input(kMaxQuantum, 0.0f) {}

    SpeakerPath& path;
    // The loop's thread runs the core and state callbacks; start() and stop() hold its lock while
    // they work on the objects below.
    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    // The hooks must outlive the objects they listen to, so they are members rather than locals.
    spa_hook coreListener{};
    pw_stream* sink = nullptr;
    pw_stream* source = nullptr;
    spa_hook sinkListener{};
    spa_hook sourceListener{};
    // The sequence number of start()'s sync; -1 until it is sent.
    int syncSeq = -1;
    bool synced = false;
    std::string failure;  // under the loop's lock

    // Sink -> source, both on the data thread; atomics keep it correct even
    // if the server ever ran them on two threads.
    std::array<float, kFifoSize> fifo{};
    // Running totals that only grow: their difference is the fill level, and a position in fifo is
    // a total modulo kFifoSize.
    std::atomic<std::size_t> written{0};
    std::atomic<std::size_t> read{0};
    // Set once kLag samples have gathered; cleared on an under-run, after which the source plays
    // silence until kLag has built up again.
    bool primed = false;       // source side
    std::vector<float> input;  // source side, one quantum

    void onSink();
    void onSource();
    pw_stream* makeStream(const char* name, const char* description, const char* mediaClass,
                          pw_direction direction, spa_hook* listener, const pw_stream_events* events);
};

namespace {

void OnSinkProcess(void* data) { static_cast<SpeakerNodes::Impl*>(data)->onSink(); }
void OnSourceProcess(void* data) { static_cast<SpeakerNodes::Impl*>(data)->onSource(); }

void OnStateChanged(void* data, pw_stream_state, pw_stream_state state, const char* error) {
    auto* impl = static_cast<SpeakerNodes::Impl*>(data);
    // Only the first failure is kept, so the cause that start() reports is not replaced by a later
    // one.
    if (state == PW_STREAM_STATE_ERROR && impl->failure.empty()) {
        impl->failure = std::string("the audio server refused a node: ") + (error ? error : "unknown error");
    }
    // Wakes the timed wait in start() so it rechecks the streams' states.
    pw_thread_loop_signal(impl->loop, false);
}

void OnCoreDone(void* data, std::uint32_t id, int seq) {
    auto* impl = static_cast<SpeakerNodes::Impl*>(data);
    // Only the done event for start()'s own sync counts; any other one just wakes the wait.
    if (id == PW_ID_CORE && seq == impl->syncSeq) impl->synced = true;
    pw_thread_loop_signal(impl->loop, false);
}

void OnCoreError(void* data, std::uint32_t id, int, int res, const char* message) {
    auto* impl = static_cast<SpeakerNodes::Impl*>(data);
    if (id == PW_ID_CORE && impl->failure.empty()) {
        // res is a negative errno, so strerror(-res) names it when the server sends no message.
        impl->failure = std::string("the audio server: ") + (message ? message : std::strerror(-res));
    }
    pw_thread_loop_signal(impl->loop, false);
}

pw_stream_events StreamEvents(void (*process)(void*)) {
    // Events left unset stay null, so only the state change and the process callback are handled.
    pw_stream_events e{};
    e.version = PW_VERSION_STREAM_EVENTS;
    e.state_changed = OnStateChanged;
    e.process = process;
    return e;
}
// These tables sit at namespace scope, so they outlive every stream that refers to them.
const pw_stream_events kSinkEvents = StreamEvents(OnSinkProcess);
const pw_stream_events kSourceEvents = StreamEvents(OnSourceProcess);
const pw_core_events kCoreEvents = [] {
    pw_core_events e{};
    e.version = PW_VERSION_CORE_EVENTS;
    e.done = OnCoreDone;
    e.error = OnCoreError;
    return e;
}();

}  // namespace

void SpeakerNodes::Impl::onSink() {
    pw_buffer* b = pw_stream_dequeue_buffer(sink);
    if (!b) return;
    const spa_data& d = b->buffer->datas[0];
    if (d.data && d.chunk) {
        const auto* samples = static_cast<const float*>(SPA_PTROFF(d.data, d.chunk->offset, void));
        // chunk->size is in bytes; with one float channel each float is one sample.
        const std::size_t n = d.chunk->size / sizeof(float);
        const std::size_t w = written.load(std::memory_order_relaxed);
        // What does not fit is dropped; the source falls back into step.
        if (w - read.load(std::memory_order_acquire) + n <= kFifoSize) {
            for (std::size_t k = 0; k < n; ++k) fifo[(w + k) % kFifoSize] = samples[k];
            // The release store makes the copied samples visible before the source sees the new
            // total.
            written.store(w + n, std::memory_order_release);
        }
    }
    // The buffer goes back to the stream whether or not it was copied.
    pw_stream_queue_buffer(sink, b);
}

void SpeakerNodes::Impl::onSource() {
    pw_buffer* b = pw_stream_dequeue_buffer(source);
    if (!b) return;
    spa_data& d = b->buffer->datas[0];
    if (!d.data) {
        pw_stream_queue_buffer(source, b);
        return;
    }
    // Fills the whole buffer unless the server asks for fewer samples, and never more than `input`
    // holds.
    std::size_t n = d.maxsize / sizeof(float);
    if (b->requested > 0 && b->requested < n) n = static_cast<std::size_t>(b->requested);
    if (n > kMaxQuantum) n = kMaxQuantum;
    // Take the sink's audio a steady kLag late, so that neither the order
    // of the two in a cycle nor a change of the quantum (a player may ask
    // for another) makes a gap; start over after an under-run (nothing
    // plays) or when far behind (nobody recorded).
    std::size_t r = read.load(std::memory_order_relaxed);
    std::size_t available = written.load(std::memory_order_acquire) - r;
    // More than kLag plus two largest quanta (24576 samples) waiting: all but the newest kLag are
    // skipped, e.g. with 30000 waiting, r moves 21808 ahead.
    if (available > kLag + 2 * kMaxQuantum) {
        r += available - kLag;
        available = kLag;
    }
    // With kLag 8192 and a quantum of 1024: silence until 8192 samples wait, then each call takes
    // 1024 while the sink adds 1024, so the level stays near kLag.
    if (!primed && available >= kLag) primed = true;
    // An under-run stops reading at once, so the backlog must rebuild to kLag before sound flows
    // again.
    if (primed && available < n) primed = false;
    if (primed) {
        for (std::size_t k = 0; k < n; ++k) input[k] = fifo[(r + k) % kFifoSize];
        r += n;
    } else {
        // Silence still runs through the path, so the room's tail and the microphone noise carry
        // on.
        std::fill_n(input.begin(), n, 0.0f);
    }
    // The release store hands the consumed space back to the sink.
    read.store(r, std::memory_order_release);
    path.process(input.data(), static_cast<float*>(d.data), n);
    // The chunk describes exactly the n samples just written.
    d.chunk->offset = 0;
    d.chunk->stride = sizeof(float);
    d.chunk->size = static_cast<std::uint32_t>(n * sizeof(float));
    pw_stream_queue_buffer(source, b);
}

pw_stream* SpeakerNodes::Impl::makeStream(const char* name, const char* description, const char* mediaClass,
                                          pw_direction direction, spa_hook* listener,
                                          const pw_stream_events* events) {
    // Both nodes share one node group and ask for 48 kHz; the only format offered below is mono
    // float at kRate.
    pw_properties* props =
        pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CLASS, mediaClass, PW_KEY_NODE_NAME, name,
                          PW_KEY_NODE_DESCRIPTION, description, PW_KEY_NODE_GROUP, "velotune-sim",
                          PW_KEY_PRIORITY_SESSION, "3000", PW_KEY_NODE_RATE, "1/48000", nullptr);
    pw_stream* stream = pw_stream_new(core, name, props);
    if (!stream) return nullptr;
    pw_stream_add_listener(stream, listener, events, this);
    std::array<std::uint8_t, 1024> buffer{};
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer.data(), static_cast<std::uint32_t>(buffer.size()));
    spa_audio_info_raw info{};
    info.format = SPA_AUDIO_FORMAT_F32;
    info.rate = kRate;
    info.channels = 1;
    info.position[0] = SPA_AUDIO_CHANNEL_MONO;
    const spa_pod* params[1] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
    // MAP_BUFFERS gives mapped memory in datas[0].data, which both callbacks access directly;
    // RT_PROCESS runs the process callbacks on the real-time data thread, where they must not
    // block or allocate.
    const auto flags = static_cast<pw_stream_flags>(PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS);
    if (pw_stream_connect(stream, direction, PW_ID_ANY, flags, params, 1) < 0) return nullptr;
    return stream;
}

SpeakerNodes::SpeakerNodes(SpeakerPath& path) : impl_(std::make_unique<Impl>(path)) {}

// Stopping here frees the nodes and the loop even when start() failed part-way.
SpeakerNodes::~SpeakerNodes() { stop(); }

bool SpeakerNodes::start(std::string* error) {
    // Paired with pw_deinit() at the end of stop().
    pw_init(nullptr, nullptr);
    Impl& s = *impl_;
    s.loop = pw_thread_loop_new("velotune-sim", nullptr);
    if (!s.loop) {
        *error = std::string("no audio server: ") + std::strerror(errno);
        return false;
    }
    s.context = pw_context_new(pw_thread_loop_get_loop(s.loop),
                               pw_properties_new(PW_KEY_CONFIG_NAME, "client-rt.conf", nullptr), 0);
    // A return here leaves the loop, and perhaps the context, set; stop() frees them.
    if (!s.context || pw_thread_loop_start(s.loop) < 0) {
        *error = std::string("no audio server: ") + std::strerror(errno);
        return false;
    }
    pw_thread_loop_lock(s.loop);
    // Every failure after the lock is taken leaves through here, releasing the lock first; stop()
    // later frees the partial setup.
    auto fail = [&](const std::string& why) {
        pw_thread_loop_unlock(s.loop);
        *error = why;
        return false;
    };
    s.core = pw_context_connect(s.context, nullptr, 0);
    if (!s.core) {
        // The message names the runtime directory, from PIPEWIRE_RUNTIME_DIR or else
        // XDG_RUNTIME_DIR.
        const char* runtime = std::getenv("PIPEWIRE_RUNTIME_DIR");
        if (!runtime) runtime = std::getenv("XDG_RUNTIME_DIR");
        return fail(std::string("no audio server: cannot connect to PipeWire in ") +
                    (runtime ? runtime : "(no XDG_RUNTIME_DIR)") + ": " + std::strerror(errno));
    }
    pw_core_add_listener(s.core, &s.coreListener, &kCoreEvents, &s);
    s.sink = s.makeStream("velotune-loudspeaker", "Velotune loudspeaker (simulated)", "Audio/Sink",
                          PW_DIRECTION_INPUT, &s.sinkListener, &kSinkEvents);
    s.source = s.makeStream("velotune-microphone", "Velotune microphone (simulated room)", "Audio/Source",
                            PW_DIRECTION_OUTPUT, &s.sourceListener, &kSourceEvents);
    if (!s.sink || !s.source)
        return fail(std::string("the audio server refused a node: ") + std::strerror(errno));
    // In the graph: both nodes made by the server, and a round trip after.
    auto inGraph = [](pw_stream* stream) {
        const pw_stream_state state = pw_stream_get_state(stream, nullptr);
        return state == PW_STREAM_STATE_PAUSED || state == PW_STREAM_STATE_STREAMING;
    };
    // Waits at most 5 s in 1 s steps; pw_thread_loop_timed_wait releases the lock while it waits,
    // and the callbacks' signals wake it early. Returns false on a timeout or a recorded failure.
    auto waitFor = [&](auto done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done() && s.failure.empty()) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            pw_thread_loop_timed_wait(s.loop, 1);
        }
        return s.failure.empty();
    };
    if (!waitFor([&] { return inGraph(s.sink) && inGraph(s.source); })) {
        return fail(s.failure.empty() ? "the audio server did not take the nodes within 5 s" : s.failure);
    }
    // The done event for this sequence arrives only after the server has handled every request
    // sent before it.
    s.syncSeq = pw_core_sync(s.core, PW_ID_CORE, 0);
    if (!waitFor([&] { return s.synced; })) {
        return fail(s.failure.empty() ? "the audio server did not answer within 5 s" : s.failure);
    }
    pw_thread_loop_unlock(s.loop);
    return true;
}

void SpeakerNodes::stop() {
    Impl& s = *impl_;
    if (!s.loop) return;
    // Streams and the core are destroyed under the loop's lock.
    pw_thread_loop_lock(s.loop);
    for (pw_stream* stream : {s.sink, s.source}) {
        if (stream) {
            pw_stream_disconnect(stream);
            pw_stream_destroy(stream);
        }
    }
    s.sink = s.source = nullptr;
    if (s.core) {
        // The listener is removed before disconnecting, so no core event reaches the hook
        // afterwards.
        spa_hook_remove(&s.coreListener);
        pw_core_disconnect(s.core);
        s.core = nullptr;
    }
    pw_thread_loop_unlock(s.loop);
    // The loop thread is stopped only after the lock is released, and the context is destroyed
    // only once that thread is gone.
    pw_thread_loop_stop(s.loop);
    if (s.context) pw_context_destroy(s.context);
    pw_thread_loop_destroy(s.loop);
    s.context = nullptr;
    // Clearing loop makes any later stop(), such as the destructor's after an explicit one, return
    // at once.
    s.loop = nullptr;
    pw_deinit();
}

}  // namespace velotune::simaudio
