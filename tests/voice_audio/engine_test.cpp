/*
 * Runs the audio engine, mostly on a fake device host and a manual clock, to check how its
 * supervisor opens, retries, rebuilds and closes streams. A typical test changes the host or the
 * settings, sends a message, waits for the supervisor to finish a pass, and then inspects the
 * published view and the host's live streams. Limits such as the 3 s retry are reached by moving
 * the manual clock instead of sleeping. Effects that may arrive after the pass are polled for with
 * a bounded loop. The last test uses the machine's own devices and so asserts very little.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "common/locked.h"
#include "platform/audio/fake_audio_host.h"
#include "voice_audio/engine_internal.h"

namespace kestrom::voice_audio {
namespace {

using namespace std::chrono_literals;
using platform::FakeAudioHost;
using platform::FakeDeviceDef;
using platform::SampleFormat;
using platform::StreamConfig;

// The supported range covers 48 kHz whatever default rate is passed, so a microphone defaulting to
// 44100 can still be opened at 48000.
FakeDeviceDef mic(std::string name, std::uint32_t rate = 48000) {
  return {std::move(name), true, false, StreamConfig{rate, 1, SampleFormat::i16}, {{1, 8000, 96000, SampleFormat::i16}}};
}
// Without ranges the device offers nothing beyond its default stereo f32 configuration. Tests pass
// ranges when the choice of rate matters.
FakeDeviceDef speaker(std::string name, std::uint32_t rate = 48000, std::vector<platform::ConfigRange> ranges = {}) {
  return {std::move(name), false, true, StreamConfig{rate, 2, SampleFormat::f32}, std::move(ranges)};
}

// The engine on a fake host and a manual clock, with the supervisor's view after each pass.
struct EngineRig {
  std::shared_ptr<FakeAudioHost> host = FakeAudioHost::create();
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<Locked<Supervisor::View>> view = std::make_shared<Locked<Supervisor::View>>();
  std::shared_ptr<std::atomic<int>> passes = std::make_shared<std::atomic<int>>(0);
  AudioEngine engine;
  PacketChannel packets = make_packet_channel(64);

  explicit EngineRig(EncoderFactory encoder = {}) {
    // The callback holds its own references to the view and the counter instead of capturing the
    // rig, so it does not depend on the rig's address or on these members outliving the
    // supervisor.
    auto v = view;
    auto p = passes;
    engine = spawn_engine_with(EngineDeps{host, clock, std::move(encoder)}, [v, p](const Supervisor& s) {
      // The view has to be published before the counter goes up. A test that sees the new count
      // can then rely on the view being at least as recent as that pass.
      v->set(s.view());
      p->fetch_add(1);
    });
  }

  // Sends a message and waits until the supervisor has handled it (one more pass).
  void send(AudioEngineMsg m) {
    // The count is read before sending. Read afterwards, it could already include this message's
    // pass, and the wait would run on until its limit.
    const int before = passes->load();
    engine.send(std::move(m));
    wait_pass(before);
  }
  void wait_pass(int before) {
    // Gives up after 400 rounds of 5 ms, about 2 s, without failing by itself. A stuck supervisor
    // therefore shows up in the caller's next expectation, made on an old view.
    for (int i = 0; i < 400 && passes->load() <= before; ++i) std::this_thread::sleep_for(5ms);
  }
  // Advances virtual time and lets the supervisor run its health checks.
  void advance(std::chrono::milliseconds d) {
    // The clock moves first, so the pass triggered by the message already sees the new time.
    // SettingsChanged serves here just to wake the supervisor.
    clock->advance(d);
    send(msg::SettingsChanged{});
  }
  Supervisor::View now() const { return view->copy(); }
  void start(std::string in = "", std::string out = "") { send(msg::Start{std::move(in), std::move(out), packets.sender}); }
};

TEST(Engine, StartOpensBothStreamsOnTheDefaultDevices) {
  EngineRig rig;
  rig.host->add_device(mic("Mic A"));
  rig.host->add_device(speaker("Speakers"));
  rig.host->set_default_input("Mic A");
  rig.host->set_default_output("Speakers");
  rig.start();
  auto v = rig.now();
  EXPECT_TRUE(v.runtime);
  EXPECT_TRUE(v.has_input);
  EXPECT_TRUE(v.has_output);
  // The argument picks the direction: true for the input stream, false for the output.
  auto in = rig.host->live_stream(true);
  ASSERT_TRUE(in);
  EXPECT_EQ(in->device, "Mic A");
  EXPECT_TRUE(in->playing);
  rig.send(msg::Stop{});
  EXPECT_FALSE(rig.now().runtime);
  EXPECT_EQ(rig.host->live_count(), 0U);
}

TEST(Engine, DeviceNamesMatchWithoutCaseAndSpacesAndFallBackToTheDefault) {
  struct Case {
    const char* requested;
    const char* opened;
  };
  // Names are compared after trimming and without regard to case. A name that matches no device
  // opens the default output instead of failing, which the Gone row shows.
  for (auto c : {Case{"headset", "Headset"}, Case{"  HEADSET \t", "Headset"}, Case{"Gone", "Speakers"},
                 Case{"", "Speakers"}}) {
    EngineRig rig;
    rig.host->add_device(speaker("Speakers"));
    rig.host->add_device(speaker("Headset"));
    rig.host->set_default_output("Speakers");
    rig.start("", c.requested);
    auto out = rig.host->live_stream(false);
    ASSERT_TRUE(out) << c.requested;
    EXPECT_EQ(out->device, c.opened) << c.requested;
  }
}

TEST(Engine, DeviceAt44100ThatSupports48kOpensAt48k) {
  EngineRig rig;
  // The range of A includes 48 kHz, so the stream opens at 48 kHz in the range's i16 format and
  // not in the default f32. The range of B ends at 44100, so B keeps its default configuration,
  // rate and format alike.
  rig.host->add_device(speaker("A", 44100, {{2, 8000, 96000, SampleFormat::i16}}));
  rig.host->add_device(speaker("B", 44100, {{2, 8000, 44100, SampleFormat::i16}}));
  rig.host->set_default_output("A");
  rig.start("", "A");
  auto first = rig.host->live_stream(false);
  EXPECT_EQ(first->config, (StreamConfig{48000, 2, SampleFormat::i16}));
  rig.start("", "B");  // replaces the running runtime
  // The handle taken earlier stays readable after its stream is closed, which is how the test can
  // tell that the old output ended and was not merely joined by a second one.
  EXPECT_FALSE(first->alive);
  EXPECT_EQ(rig.host->live_count(), 1U);
  EXPECT_EQ(rig.host->live_stream(false)->config, (StreamConfig{44100, 2, SampleFormat::f32}));
}

TEST(Engine, ListenerWithoutMicrophoneKeepsItsSpeakersAndOnlyTheMicrophoneIsRetried) {
  EngineRig rig;
  rig.host->add_device(speaker("Speakers"));
  rig.host->set_default_output("Speakers");
  rig.start();
  auto out = rig.host->live_stream(false);
  ASSERT_TRUE(out);
  EXPECT_FALSE(rig.now().has_input);
  // Each step exceeds the 3 s retry interval, so the missing microphone comes due four times. None
  // of these failed attempts may disturb the working output.
  for (int i = 0; i < 4; ++i) rig.advance(3100ms);
  // The same output stream lives on: nobody tore the runtime down.
  EXPECT_TRUE(out->alive);
  EXPECT_EQ(rig.host->streams().size(), 1U);
  EXPECT_EQ(rig.now().runtimes_started, 1);
  // A microphone plugged in later is picked up at the next retry, still without a restart.
  rig.host->add_device(mic("Mic"));
  rig.host->set_default_input("Mic");
  rig.advance(3100ms);
  EXPECT_TRUE(rig.now().has_input);
  EXPECT_TRUE(out->alive);
  EXPECT_EQ(rig.now().runtimes_started, 1);
}

TEST(Engine, MissingStreamIsNotRetriedBeforeThreeSeconds) {
  EngineRig rig;
  rig.host->add_device(speaker("Speakers"));
  rig.host->set_default_output("Speakers");
  rig.start();
  rig.host->add_device(mic("Mic"));
  rig.host->set_default_input("Mic");
  // The two steps fall on either side of the limit: 2.9 s is too early, and 2.9 + 0.2 = 3.1 s is
  // past it. The microphone is present throughout, so only the interval delays it.
  rig.advance(2900ms);
  EXPECT_FALSE(rig.now().has_input);
  rig.advance(200ms);
  EXPECT_TRUE(rig.now().has_input);
}

TEST(Engine, StreamErrorRebuildsTheRuntimeAfterOneAndAHalfSeconds) {
  EngineRig rig;
  rig.host->add_device(mic("Mic"));
  rig.host->add_device(speaker("Headset"));
  rig.host->add_device(speaker("Speakers"));
  rig.host->set_default_input("Mic");
  rig.host->set_default_output("Speakers");
  rig.start("", "Headset");
  auto out = rig.host->live_stream(false);
  // Unplugged: the device disappears and its stream reports an error.
  rig.host->remove_device("Headset");
  FakeAudioHost::raise_error(*out, "device unplugged");
  rig.advance(1000ms);
  EXPECT_TRUE(out->alive);
  // This brings the time since the error to 1.6 s, past the 1.5 s delay; at 1.0 s the old stream
  // was still in place. The count of 2 includes the first start.
  rig.advance(600ms);
  EXPECT_FALSE(out->alive);
  EXPECT_EQ(rig.now().runtimes_started, 2);
  EXPECT_EQ(rig.host->live_stream(false)->device, "Speakers");
}

TEST(Engine, SetDevicesWithoutRuntimeOnlyRemembersTheOutputForCues) {
  EngineRig rig;
  rig.host->add_device(speaker("Speakers"));
  rig.host->add_device(speaker("Headset"));
  rig.host->set_default_output("Speakers");
  // Without a runtime this opens nothing. The name is kept and resolved when the cue needs an
  // output, with the same case-insensitive match as for a room.
  rig.send(msg::SetDevices{"", "headset"});
  EXPECT_FALSE(rig.now().runtime);
  EXPECT_EQ(rig.host->live_count(), 0U);
  rig.send(msg::Cue{5});
  auto out = rig.host->live_stream(false);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->device, "Headset");
}

TEST(Engine, CueBurstOpensOneOutputThatClosesWhenPlayedAndOld) {
  EngineRig rig;
  rig.host->add_device(speaker("Speakers"));
  rig.host->set_default_output("Speakers");
  for (std::uint8_t k = 0; k < 4; ++k) rig.send(msg::Cue{k});
  // The cues after the first join the output that is already open, so a burst does not open one
  // stream per cue.
  EXPECT_EQ(rig.now().cue_outputs_opened, 1);
  auto out = rig.host->live_stream(false);
  ASSERT_TRUE(out);
  // Play the queue out through the device callback (48 kHz stereo).
  std::vector<float> buf(2 * 4800);
  for (int i = 0; i < 10; ++i) FakeAudioHost::pump_output(*out, buf.data(), buf.size());
  rig.advance(500ms);
  EXPECT_TRUE(rig.now().cue_output);  // played, but not yet 800 ms old
  // Closing needs both conditions, an empty queue and an age of 800 ms. The queue was already
  // empty at 500 ms; only at 500 + 400 = 900 ms are both met.
  rig.advance(400ms);
  EXPECT_FALSE(rig.now().cue_output);
  EXPECT_FALSE(out->alive);
}

TEST(Engine, CueWithoutAnyPlaybackDeviceIsDropped) {
  EngineRig rig;
  rig.send(msg::Cue{1});
  // With no device to open, the cue is lost rather than queued for later, and the supervisor goes
  // on running.
  EXPECT_FALSE(rig.now().cue_output);
  EXPECT_EQ(rig.host->streams().size(), 0U);
}

TEST(Engine, CueOffProducesNothingAndCueInRoomGoesToTheRuntimeMixer) {
  EngineRig rig;
  rig.host->add_device(speaker("Speakers"));
  rig.host->set_default_output("Speakers");
  // The switch is consulted when a cue is handled: it is changed here with no message to announce
  // it, and the next cue already follows it.
  rig.engine.settings()->audio_cues = false;
  rig.send(msg::Cue{4});
  EXPECT_EQ(rig.host->live_count(), 0U);
  rig.engine.settings()->audio_cues = true;
  rig.start();
  rig.send(msg::Cue{4});
  // The exact count holds because nothing pumps the output between the cue and this check. No
  // separate cue output is opened, since the room's runtime already has one to play through.
  EXPECT_EQ(rig.now().cue_queue, 9360U);
  EXPECT_EQ(rig.now().cue_outputs_opened, 0);
}

TEST(Engine, StopWithoutRuntimeResetsTheMeter) {
  EngineRig rig;
  // The values are planted by hand, as no capture is running. Stop has to clear them even so, or a
  // stale level would remain on the meter.
  rig.engine.settings()->mic_level = 0.7F;
  rig.engine.settings()->mic_level_db = -20.0F;
  rig.engine.settings()->transmitting = true;
  rig.send(msg::Stop{});
  EXPECT_EQ(rig.engine.settings()->mic_level.load(), 0.0F);
  EXPECT_EQ(rig.engine.settings()->mic_level_db.load(), -96.0F);
  EXPECT_FALSE(rig.engine.settings()->transmitting.load());
}

TEST(Engine, DatagramsReachTheMixerAndSilentSpeakersAreSweptAfter30s) {
  EngineRig rig;
  rig.host->add_device(speaker("Speakers"));
  rig.host->set_default_output("Speakers");
  rig.send(msg::Datagram{{1, 2, 3}, 5, 1});  // no runtime: dropped
  rig.start();
  auto enc = VoiceEncoder::create();
  std::vector<float> frame(960, 0.1F);
  std::vector<std::uint8_t> buf(512);
  auto n = enc->encode(frame, buf);
  // The buffer is cut to the encoded length so that the datagram carries just the packet and not
  // the unused rest of the 512 bytes.
  buf.resize(*n);
  rig.send(msg::Datagram{buf, 5, 1});
  rig.send(msg::Datagram{buf, 6, 1});
  EXPECT_EQ(rig.now().speakers, 2U);
  EXPECT_EQ(rig.now().mixer_entries, 2U);
  // A volume change reaches the speakers already playing, clamped, 1.0 for those not listed.
  rig.engine.settings()->set_peer_volumes({{5, 9.0F}});
  rig.send(msg::SettingsChanged{});
  EXPECT_EQ(rig.now().volumes, (std::map<std::uint32_t, float>{{5, 2.5F}, {6, 1.0F}}));
  rig.engine.settings()->set_peer_volumes({{6, 0.5F}});
  rig.send(msg::SettingsChanged{});
  EXPECT_EQ(rig.now().volumes, (std::map<std::uint32_t, float>{{5, 1.0F}, {6, 0.5F}}));
  rig.send(msg::RemovePeer{6});
  EXPECT_EQ(rig.now().speakers, 1U);
  EXPECT_EQ(rig.now().mixer_entries, 1U);
  // Five steps make 25 s, still under the limit, and the sixth reaches 30 s. The messages sent by
  // advance do not count as activity of a speaker. The sweep must remove the mixer entry along
  // with the speaker.
  for (int i = 0; i < 5; ++i) rig.advance(5000ms);
  EXPECT_EQ(rig.now().speakers, 1U);  // 25 s of silence
  rig.advance(5000ms);
  EXPECT_EQ(rig.now().speakers, 0U);
  EXPECT_EQ(rig.now().mixer_entries, 0U);
}

TEST(Engine, EncoderThatFailsToStartIsReportedThroughTheEngineState) {
  // The injected factory fails in place of a real encoder. Its message ends up behind the prefix
  // OpusEncoder init failed.
  EngineRig rig([]() -> Result<VoiceEncoder> { return fail("invalid argument"); });
  rig.host->add_device(mic("Mic"));
  rig.host->set_default_input("Mic");
  rig.start();
  auto s = rig.engine.settings();
  // start waits for a supervisor pass, but the failure may be reported later than that, so the
  // flag is polled for up to about a second.
  for (int i = 0; i < 200 && !s->capture_failed.load(); ++i) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(s->capture_failed.load());
  EXPECT_EQ(s->capture_error(), "OpusEncoder init failed: invalid argument");
  // Nothing is captured once the room is left: nothing to show.
  rig.send(msg::Stop{});
  // Both the flag and the text are cleared after Stop, again possibly a little later than its
  // pass.
  for (int i = 0; i < 200 && s->capture_failed.load(); ++i) std::this_thread::sleep_for(5ms);
  EXPECT_FALSE(s->capture_failed.load());
  EXPECT_EQ(s->capture_error(), "");
}

TEST(Engine, CapturedToneBecomesNumberedPackets) {
  EngineRig rig;
  rig.host->add_device(mic("Mic", 44100));
  rig.host->set_default_input("Mic");
  // Set before the start, so that the suppressor cannot weaken the constant signal and close the
  // gate.
  rig.engine.settings()->noise_suppression = false;
  rig.start();
  auto in = rig.host->live_stream(true);
  ASSERT_TRUE(in);
  EXPECT_EQ(in->config.sample_rate, 48000U);
  // Each block is 10 ms at 48 kHz. Ten blocks give 4800 samples, which is five 960-sample frames
  // and so five packets. The value 8000 / 32768 is about 0.24, or -12 dB, louder than the -20 dB
  // frames that open the gate in the capture tests.
  std::vector<std::int16_t> block(480, 8000);
  for (int i = 0; i < 10; ++i) FakeAudioHost::pump_input(*in, block.data(), block.size());
  std::vector<VoicePacket> got;
  for (int i = 0; i < 200 && got.size() < 5; ++i) {
    while (auto p = rig.packets.receiver->try_recv()) got.push_back(std::move(*p));
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_EQ(got.size(), 5U);
  EXPECT_EQ(got[0].sequence, 1U);
  EXPECT_EQ(got[4].sequence, 5U);
  EXPECT_TRUE(rig.engine.settings()->transmitting.load());
}

TEST(Engine, DroppingTheLastHandleEndsTheSupervisor) {
  auto host = FakeAudioHost::create();
  host->add_device(speaker("Speakers"));
  host->set_default_output("Speakers");
  auto ended = std::make_shared<std::atomic<bool>>(false);
  {
    AudioEngine engine = spawn_engine(host, Clock::real());
    AudioEngine copy = engine;
    // The message goes through a copy of the handle, so both handles refer to the same supervisor.
    // The packet sender has no reader, which does not matter here because only the streams are
    // observed.
    copy.send(msg::Start{"", "", throwaway_packet_sender()});
    for (int i = 0; i < 200 && host->live_count() == 0; ++i) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(host->live_count(), 1U);
  }
  // The handles are gone at the end of the block above, but the supervisor may still be closing
  // its stream. The host is held outside that block so that this can be watched.
  for (int i = 0; i < 200 && host->live_count() > 0; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(host->live_count(), 0U);
}

TEST(Engine, DeviceListsInHostOrder) {
  auto host = FakeAudioHost::create();
  host->add_device(mic("Mic 1"));
  host->add_device(speaker("Out 1"));
  // A device that works in both directions appears in both lists, in the order in which it was
  // added.
  host->add_device({"Both", true, true, StreamConfig{}, {}});
  auto lists = voice_list_devices(*host);
  EXPECT_EQ(lists.inputs, (std::vector<std::string>{"Mic 1", "Both"}));
  EXPECT_EQ(lists.outputs, (std::vector<std::string>{"Out 1", "Both"}));
  host->set_enumeration_fails(true);
  // A failed enumeration gives an empty list, so a caller cannot tell it from a machine without
  // devices.
  EXPECT_TRUE(voice_list_devices(*host).inputs.empty());
}

}  // namespace
}  // namespace kestrom::voice_audio

namespace kestrom::voice_audio {
namespace {

// The platform's own host, whatever devices this machine has (possibly none): listing and a
// cue through the real engine must neither fail nor hang.
TEST(EngineRealHost, ListsDevicesAndPlaysACueOrDropsIt) {
  auto lists = voice_list_devices();
  // The lists may be empty, so the check applies only to names that are there.
  for (const auto& name : lists.outputs) EXPECT_FALSE(name.empty());
  AudioEngine engine = voice_audio_spawn_supervisor();
  // The result says that the message was accepted, not that a sound was played, so it also holds
  // on a machine without an output device.
  EXPECT_EQ(engine.offer(msg::Cue{5}), SendResult::sent);
  // Leaves the supervisor time to handle the cue before the engine handle goes out of scope and
  // ends it.
  std::this_thread::sleep_for(300ms);
}

}  // namespace
}  // namespace kestrom::voice_audio
