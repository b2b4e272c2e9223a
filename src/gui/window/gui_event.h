#pragma once
// The one message type by which background work reports to the settings window, and its
// channel: unbounded, many senders, one receiver (the window's thread, which drains it once
// per frame). A send never blocks; a send to a window that is gone is dropped.
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "soundpack_studio/job_status.h"
#include "soundpacks/catalog.h"
#include "soundpacks/install.h"
#include "soundpacks/requests.h"
#include "soundpacks/status.h"
#include "soundpacks/storage.h"
#include "cluster_block/cluster_block.h"
#include "updater/version.h"

namespace kestrom::gui {

// RGBA bytes, as the theme writes colours.
using EventColour = std::array<std::uint8_t, 4>;

// "A value, or the error text to show": the payload of most task results.
template <class T>
using EventResult = std::expected<T, std::string>;

// The views of other subsystems' records that the window reads. Their owners may carry
// more; the window needs only these fields.
struct ClanSearchEntry {
  std::uint32_t clan_id = 0;
  std::string tag;
  std::string name;
  std::uint32_t members_count = 0;
};

// The result of a cluster check: the region, its clusters sorted by id, the one cluster a
// block leaves open, and whether some part of a block is present.
using ClusterSnapshot = cluster_block::ClusterBlock;
using GameCluster = cluster_block::GameCluster;

struct VoiceClip {
  std::vector<float> samples;
  std::uint32_t sample_rate = 0;
};

struct ExtractedAudio {
  std::vector<float> samples;
  std::uint32_t sample_rate = 0;
  double duration_seconds = 0;
};

namespace events {
struct Log {
  std::string text;
  bool in_file = false;  // already written to the log file by its sender
};
struct UpdateStatus {
  std::string text;
  EventColour colour{52, 211, 153, 255};
};
struct Refresh {};
struct UpdateInfo {
  updater::RemoteVersionInfo info;
};
struct UpdateFailed {
  std::string message;
  bool quiet = false;
};
struct UpdateProgress {
  std::uint64_t downloaded = 0;
  std::uint64_t total = 0;
  float fraction = 0;
};
struct DiagnosticsSent {
  std::optional<std::string> error;  // empty: sent
};
struct ClanSearchResult {
  EventResult<std::vector<ClanSearchEntry>> result;
  std::string query;
  std::uint64_t request_id = 0;
};
struct ClusterCheckResult {
  ClusterSnapshot snapshot;
  std::uint64_t generation = 0;
};
// A lock (with the cluster id) or a reset (without).
struct ClusterApplyResult {
  EventResult<void> result;
  std::optional<std::string> cluster_id;
};
// The uninstall's removal of the cluster block ended; `declined`: the elevation prompt was
// refused, so nothing was removed.
struct UninstallNetworkDone {
  EventResult<void> result;
  bool declined = false;
};
// The checked catalogue (packs, revoked ids, the user's clans).
struct SoundPackCatalog {
  EventResult<soundpacks::RemoteCatalogPayload> result;
};
// The end of an install, restore, reinstall, own-file install or download-and-install: the
// new state store with the success text, or the error text.
struct SoundPackOperationDone {
  soundpacks::OperationOutcome outcome;
};
struct SoundPackPreviewFetched {
  std::string pack_id;
  EventResult<std::vector<std::uint8_t>> result;  // WAV bytes
};
struct StudioExportDone {
  EventResult<std::string> result;
  studio::StudioStatusText line{};  // the success kept by key (empty: show the result as it is)
};
struct VoiceClipReady {
  EventResult<VoiceClip> result;
  // Where the studio puts the clip, as its request said: the event (empty: the selected
  // one), the slot, and a fill count (0 one clip; N every slot of the event).
  std::string event_id;
  std::uint64_t slot = 0;
  std::size_t fill = 0;
};
struct SoundPackRated {
  EventResult<soundpacks::RatedPack> result;
};
struct SoundPackCodeRedeemed {
  EventResult<soundpacks::RedeemedPackCode> result;
};
struct SoundPackPublished {
  EventResult<soundpacks::PublishReply> result;
};
struct CoverLoaded {
  std::string pack_key;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // straight alpha, top row first
};
// The publish dialog's clan lookup: the text searched for, its number, the clans found.
struct PublishClanSuggestions {
  std::string query;
  std::uint64_t seq = 0;
  EventResult<std::vector<ClanSearchEntry>> result;
};
struct YtDlpReady {
  EventResult<std::string> result;
};
struct VideoAudioLoaded {
  EventResult<ExtractedAudio> result;
};
// The installed status of the tab's game installations (their banks hashed on a worker),
// keyed by the trimmed folder; dropped unless `generation` is the tab's latest refresh.
struct SoundPackStatusReady {
  std::uint64_t generation = 0;
  std::map<std::string, soundpacks::InstalledPackStatus> statuses;
};
// Revoked packs taken back on a worker after a catalogue reply; the message says what was
// restored or what waits for the game to close (none: nothing to say).
struct SoundPackRevocationDone {
  std::optional<std::string> message;
};
}  // namespace events

// In this order; the index is the variant's number (Log 0, Refresh 2, ...).
using GuiEvent =
    std::variant<events::Log, events::UpdateStatus, events::Refresh, events::UpdateInfo, events::UpdateFailed,
                 events::UpdateProgress, events::DiagnosticsSent, events::ClanSearchResult, events::ClusterCheckResult,
                 events::ClusterApplyResult, events::SoundPackCatalog, events::SoundPackOperationDone,
                 events::SoundPackPreviewFetched, events::StudioExportDone, events::VoiceClipReady,
                 events::SoundPackRated, events::SoundPackCodeRedeemed, events::SoundPackPublished,
                 events::CoverLoaded, events::PublishClanSuggestions, events::YtDlpReady, events::VideoAudioLoaded,
                 events::SoundPackStatusReady, events::SoundPackRevocationDone, events::UninstallNetworkDone>;

// Names other parts of the program use for some of the variants.
namespace events {
using LogLine = Log;
using Wake = Refresh;
using ClusterListReady = ClusterCheckResult;
using ClusterApplied = ClusterApplyResult;
}  // namespace events

class GuiEventReceiver;

namespace detail {
struct GuiEventQueue {
  std::mutex mutex;
  std::deque<GuiEvent> items;
  bool receiver_gone = false;
};
}  // namespace detail

// A sending end; copying it is the clone every task takes when it starts.
class GuiEventSender {
 public:
  GuiEventSender() = default;
  // Enqueues; never blocks. False (and the event dropped) when the receiver is gone or the
  // sender is empty.
  bool send(GuiEvent event) const;
  bool connected() const;

 private:
  friend std::pair<GuiEventSender, GuiEventReceiver> make_gui_event_channel();
  explicit GuiEventSender(std::shared_ptr<detail::GuiEventQueue> queue) : queue_(std::move(queue)) {}
  std::shared_ptr<detail::GuiEventQueue> queue_;
};

// The receiving end, used on the window's thread only. Dropping it closes the channel and
// frees what is still queued.
class GuiEventReceiver {
 public:
  GuiEventReceiver() = default;
  ~GuiEventReceiver();
  GuiEventReceiver(GuiEventReceiver&& other) noexcept = default;
  GuiEventReceiver& operator=(GuiEventReceiver&& other) noexcept;
  GuiEventReceiver(const GuiEventReceiver&) = delete;
  GuiEventReceiver& operator=(const GuiEventReceiver&) = delete;

  std::optional<GuiEvent> try_recv();
  std::size_t pending() const;

 private:
  friend std::pair<GuiEventSender, GuiEventReceiver> make_gui_event_channel();
  explicit GuiEventReceiver(std::shared_ptr<detail::GuiEventQueue> queue) : queue_(std::move(queue)) {}
  void close();
  std::shared_ptr<detail::GuiEventQueue> queue_;
};

std::pair<GuiEventSender, GuiEventReceiver> make_gui_event_channel();

inline bool send_gui_event(const GuiEventSender& sender, GuiEvent event) { return sender.send(std::move(event)); }

}  // namespace kestrom::gui
