/*
 * Runs the overlay's message handling and timers on the caller's thread and reads back the texts
 * its frames drew. HeadlessOverlay wires an OverlayRuntime to a backend of numbered windows, a
 * desktop that holds the game's window alone, and a recording rasteriser. Messages posted through
 * the handle wait in a QueueWaker until pump takes them. pump then notes which stretch of recorder
 * sequence numbers belongs to which surface, and drawn uses those stretches to match recorded
 * texts to rows, panels and the table. A posted redraw therefore shows in drawn only after a pump.
 */
#include "overlay/headless.h"

#include <algorithm>
#include <deque>
#include <mutex>

#include "overlay/text/box_text.h"
#include "overlay/windows/game_window.h"
#include "overlay/overlay_runtime.h"
#include "overlay/views/panels.h"
#include "overlay/text/text_recorder.h"

namespace kestrom::overlay {

namespace {

// Holds posted messages until pump collects them. The handle may post from other threads, so both
// ends take the lock.
class QueueWaker final : public OverlayWaker {
 public:
  bool post(std::uint32_t message) override {
    std::lock_guard lock(mutex_);
    queue_.push_back(message);
    return true;
  }
  std::deque<std::uint32_t> take() {
    std::lock_guard lock(mutex_);
    // Leaves an empty queue behind, so a message posted while the taken ones are handled waits for
    // the next take.
    return std::exchange(queue_, {});
  }

 private:
  std::mutex mutex_;
  std::deque<std::uint32_t> queue_;
};

// Windows that exist only as numbers; nothing reaches a screen.
class HeadlessBackend final : public OverlayBackend {
 public:
  explicit HeadlessBackend(std::shared_ptr<QueueWaker> waker) : waker_(std::move(waker)) {}
  void raise_thread_priority() override {}
  WindowId create_window(OverlayWindowKind kind, std::int32_t, std::string_view) override {
    if (kind == OverlayWindowKind::composition) return 0;  // layered windows only
    // Ids count up from 0x100: the first window is 0x100, the second 0x101.
    return next_++;
  }
  void destroy_window(WindowId) override {}
  // destroy_window does nothing, so an id once handed out still counts as a window here.
  bool is_window(WindowId w) override { return w != 0 && w < next_; }
  bool is_visible(WindowId) override { return true; }
  bool is_topmost(WindowId) override { return true; }
  void hide_window(WindowId) override {}
  bool show_topmost(WindowId) override { return true; }
  bool raise_topmost(WindowId) override { return true; }
  bool raise_batch(std::span<const WindowId>) override { return true; }
  bool move_batch(std::span<const WindowMove>) override { return true; }
  bool move_window(WindowId, std::int32_t, std::int32_t) override { return true; }
  bool set_window_bounds(WindowId, const ScreenRect&, bool, bool) override { return true; }
  bool begin_update() override { return true; }
  void end_update() override {}
  bool set_bitmap(WindowId, std::int32_t, std::int32_t, std::span<const std::uint8_t>) override { return true; }
  void release_bitmap(WindowId) override {}
  void update_layered(WindowId, const ScreenRect&, std::int32_t, std::int32_t, std::uint8_t) override {}
  AffinityResult set_capture_exclusion(WindowId, bool) override { return AffinityResult::unsupported; }
  OverlayEvent wait_event(std::optional<std::chrono::steady_clock::time_point>) override {
    // Returns at once instead of blocking; messages reach the runtime through pump, not through
    // this call.
    return {OverlayEvent::Kind::closed, 0};
  }
  std::shared_ptr<OverlayWaker> waker() override { return waker_; }
  bool left_button_down() override { return false; }
  std::optional<PointerState> pointer() override { return std::nullopt; }
  std::unique_ptr<CompositionDevice> create_composition(WindowId) override { return nullptr; }

 private:
  std::shared_ptr<QueueWaker> waker_;
  WindowId next_ = 0x100;
};

// A desktop with the game's window alone, in front, filling the screen.
class HeadlessDesktop final : public WindowSystem {
 public:
  explicit HeadlessDesktop(HeadlessGame game) : game_(game) {}
  std::vector<WindowId> top_level_windows() override { return {kGame}; }
  bool is_window(WindowId w) override { return w == kGame; }
  bool is_visible(WindowId w) override { return w == kGame; }
  bool is_minimized(WindowId) override { return false; }
  std::optional<ScreenRect> window_rect(WindowId w) override {
    if (w != kGame) return std::nullopt;
    // The window has no border: its rectangle, client size and client origin describe the same
    // area from 0,0.
    return ScreenRect{0, 0, game_.width, game_.height};
  }
  std::optional<ScreenSize> client_size(WindowId w) override {
    if (w != kGame) return std::nullopt;
    return ScreenSize{game_.width, game_.height};
  }
  std::optional<ScreenPoint> client_origin(WindowId w) override {
    if (w != kGame) return std::nullopt;
    return ScreenPoint{0, 0};
  }
  // The same pid is in the process list the constructor gives the tracker, so window and process
  // belong together.
  std::uint32_t process_id(WindowId w) override { return w == kGame ? game_.pid : 0; }
  std::optional<std::string> title(WindowId w) override {
    if (w != kGame) return std::nullopt;
    return std::string("WoT Blitz");
  }
  // Length of the text title() returns; change the two together.
  std::uint32_t title_length(WindowId w) override { return w == kGame ? 9 : 0; }
  std::optional<std::string> class_name(WindowId) override { return std::nullopt; }
  WindowId foreground() override { return kGame; }
  WindowId parent(WindowId) override { return 0; }
  bool is_child(WindowId, WindowId) override { return false; }
  WindowId find_child_by_class(WindowId, std::string_view) override { return 0; }
  WindowId find_by_title(std::string_view) override { return 0; }
  WindowId window_above(WindowId) override { return 0; }
  std::optional<ScreenSize> monitor_size(WindowId) override { return ScreenSize{game_.width, game_.height}; }
  std::uint32_t own_process_id() override { return 0; }

 private:
  static constexpr WindowId kGame = 0x10;
  HeadlessGame game_;
};

// The sequence numbers of the frame that drew a surface's current generation.
struct FrameRange {
  std::uint64_t generation = 0;
  std::uint64_t from = 0, to = 0;
};

// Remembers the pump that drew the surface's current generation. A pump that leaves the generation
// alone must not move the range: if generation 5 was drawn in 100 to 140, a later pump over 140 to
// 160 keeps 100 to 140, where its texts are. A surface that is gone resets the range.
void note_frame(FrameRange& range, const std::optional<CachedSurface>& s, std::uint64_t from, std::uint64_t to) {
  if (!s) {
    range = {};
    return;
  }
  if (s->generation == range.generation) return;
  range = {s->generation, from, to};
}

std::vector<std::string> texts_of(std::vector<RecordedText> records) {
  // Stable, so texts that start at the same x keep the order they were recorded in.
  std::stable_sort(records.begin(), records.end(), [](const RecordedText& a, const RecordedText& b) { return a.x < b.x; });
  std::vector<std::string> out;
  out.reserve(records.size());
  for (RecordedText& r : records) out.push_back(std::move(r.text));
  return out;
}

}  // namespace

// Owns what the runtime points to. rt stands after backend, text and handle, so it is destroyed
// before them; waker stands first because backend is built from it.
struct HeadlessOverlay::Impl {
  std::shared_ptr<QueueWaker> waker = std::make_shared<QueueWaker>();
  HeadlessBackend backend{waker};
  // Borrowed view of the object that text owns, kept for the recorder's own methods.
  RecordingTextRasterizer* recorder = nullptr;
  std::unique_ptr<TextRasterizer> text;
  std::optional<OverlayHandle> handle;
  OverlayRuntime rt;
  FrameRange allied, enemy, balance;
  DrawnTable table;
  // The cache's call count when table was last brought up to date.
  std::uint64_t table_calls = 0;

  // Brings the table's texts up to what the table's last call drew again.
  void note_table(std::uint64_t from, std::uint64_t to) {
    const ClassicTableCache& c = rt.table_cache;
    // Without a surface the old texts are dropped, and the count is taken over so that earlier
    // calls are not read again later.
    if (!rt.table_surface) {
      table = {};
      table_calls = c.calls;
      return;
    }
    // An unchanged count means the table was not drawn in this step, so the texts still hold.
    if (c.calls == table_calls) return;
    table_calls = c.calls;
    // A fresh picture keeps nothing of the old one; otherwise bands missing from redrawn keep the
    // texts they had.
    if (c.fresh) table = {};
    table.drawn = true;
    for (const ClassicTableCache::Redrawn& r : c.redrawn) {
      std::vector<RecordedText> records = recorder->between(r.target, from, to);
      // A negative band stands for the header, which is not split into halves.
      if (r.band < 0) {
        table.header = texts_of(std::move(records));
        continue;
      }
      const auto band = static_cast<std::size_t>(r.band);
      // Bands can turn up in any order, so the lists grow to fit: band 3 on an empty list makes
      // four entries, the first three empty until drawn.
      if (table.allies.size() <= band) table.allies.resize(band + 1);
      if (table.enemies.size() <= band) table.enemies.resize(band + 1);
      std::vector<RecordedText> left, right;
      // Splits at the table's middle by where a text starts; a text starting exactly at mid goes
      // to the right half.
      for (RecordedText& t : records) (t.x < c.mid ? left : right).push_back(std::move(t));
      // Only a half marked as redrawn is replaced; the other keeps its earlier texts.
      if (r.left) table.allies[band] = texts_of(std::move(left));
      if (r.right) table.enemies[band] = texts_of(std::move(right));
    }
  }

  // Builds the rows from the lines of the last render and joins them by name to the roster passed
  // in. A missing surface gives a list with drawn still false.
  DrawnList list(const std::vector<RosterRow>& rows, const std::vector<DrawnLine>& lines,
                 const std::optional<CachedSurface>& surface, const FrameRange& range) const {
    DrawnList out;
    if (!surface) return out;
    out.drawn = true;
    const std::uint8_t* composed = surface->surface.pixels.bytes.data();
    // Texts drawn straight onto the composed list rather than into a row's cell; they are given to
    // rows by height below.
    const std::vector<RecordedText> beside = recorder->between(composed, range.from, range.to);
    for (const DrawnLine& line : lines) {
      if (!line.cell) continue;
      // The cell's last run is used, not the frame's range, so a cell drawn in an earlier frame
      // still yields its texts.
      std::vector<std::string> texts = texts_of(recorder->last_run_on(line.cell->bytes.data()));
      // A line with a cell but no name is the team average.
      if (!line.name) {
        out.average = std::move(texts);
        continue;
      }
      std::vector<RecordedText> extra;
      for (const RecordedText& r : beside) {
        const std::int32_t mid = r.y + r.extent.height / 2;
        // A text belongs to the row that holds its vertical middle. At y 40 with height 16 the
        // middle is 48, inside a cell at y 30 with height 24, which covers 30 to 53. The lower
        // edge is excluded, so rows that touch do not share a text.
        if (mid >= line.y && mid < line.y + line.cell->height) extra.push_back(r);
      }
      for (std::string& t : texts_of(std::move(extra))) texts.push_back(std::move(t));
      DrawnRow row;
      row.name = *line.name;
      row.own = line.own_colours;
      if (line.emoji) row.clan_emoji.emplace(*line.emoji);
      row.texts = std::move(texts);
      row.image = line.cell;
      row.x = line.x;
      row.y = line.y;
      const auto it = std::find_if(rows.begin(), rows.end(), [&](const RosterRow& r) { return r.name == *line.name; });
      // A line whose name has left the roster keeps its texts but gets no nickname, tag or
      // vehicle.
      if (it != rows.end()) {
        row.nickname = it->nickname;
        row.clan_tag = it->clan_tag;
        row.vehicle = it->vehicle_name;
        row.dead = it->dead != 0;
      }
      out.rows.push_back(std::move(row));
    }
    return out;
  }
};

HeadlessOverlay::HeadlessOverlay(SharedSettings settings, HeadlessGame game,
                                 std::shared_ptr<const VehicleDirectory> vehicles, std::unique_ptr<TextRasterizer> text)
    : impl_(std::make_unique<Impl>()) {
  // A null rasteriser is accepted and replaced by the box one.
  if (!text) text = std::make_unique<BoxTextRasterizer>();
  auto recorder = std::make_unique<RecordingTextRasterizer>(std::move(text));
  // Taken before the move below, which hands ownership to text and empties the local pointer.
  impl_->recorder = recorder.get();
  impl_->text = std::move(recorder);
  OverlayContext context;
  context.clock = kestrom::Clock::real();
  context.vehicles = std::move(vehicles);
  const std::uint32_t pid = game.pid;
  context.tracker = std::make_shared<GameWindowTracker>(std::make_shared<HeadlessDesktop>(game),
                                                        [pid] { return std::vector<std::uint32_t>{pid}; },
                                                        GameWindowNames::defaults(), context.clock);
  impl_->handle.emplace(make_overlay_handle(std::move(settings), std::move(context)));
  OverlayRuntime& rt = impl_->rt;
  rt.backend = &impl_->backend;
  // This address holds as long as impl_ does, because Impl lives on the heap and the handle is not
  // emplaced again.
  rt.handle = &*impl_->handle;
  rt.text = impl_->text.get();
  rt.clock = impl_->handle->context().clock.get();
  rt.started_at = rt.clock->now();
  // The headless backend always makes its windows.
  (void)overlay_create_windows(rt);
}

// Teardown runs while the backend, handle and rasteriser it may reach through rt still exist.
HeadlessOverlay::~HeadlessOverlay() {
  overlay_teardown(impl_->rt);
  // The signals are shared and can outlive this object; without a waker a later post is counted as
  // failed instead of being queued.
  impl_->handle->signals()->set_waker(nullptr);
}

const OverlayHandle& HeadlessOverlay::handle() const { return *impl_->handle; }

void HeadlessOverlay::pump() {
  Impl& im = *impl_;
  const std::uint64_t from = im.recorder->next_seq();
  // The table redraws parts of its picture: its texts are followed call by call.
  std::uint64_t step = from;
  // Reads the table after one message or timer run, then starts the next step where this one
  // ended. The cache describes only its last call, so waiting until the end of the pump could miss
  // bands redrawn by an earlier one.
  auto table_step = [&] {
    const std::uint64_t next = im.recorder->next_seq();
    im.note_table(step, next);
    step = next;
  };
  for (const std::uint32_t message : im.waker->take()) {
    // There is no loop to end here, so a quit request is skipped and later messages are still
    // handled.
    if (message == kMsgQuit) continue;
    overlay_handle_message(im.rt, message);
    table_step();
  }
  overlay_run_due_timers(im.rt);
  table_step();
  const std::uint64_t to = im.recorder->next_seq();
  // The side lists and the balance panel are noted once, with the range of the whole pump.
  note_frame(im.allied, im.rt.allied_list_surface, from, to);
  note_frame(im.enemy, im.rt.enemy_list_surface, from, to);
  note_frame(im.balance, im.rt.balance_surface, from, to);
}

// Combines the shared state as it is now with the surfaces of the last pump. After a roster change
// without a pump, texts are still the old ones while nickname and dead already follow the new
// roster.
DrawnBattle HeadlessOverlay::drawn() const {
  const Impl& im = *impl_;
  const OverlayShared shared = im.handle->shared()->copy();
  DrawnBattle out;
  out.active = shared.active != 0;
  out.allies = im.list(shared.allies, im.rt.allied_lines, im.rt.allied_list_surface, im.allied);
  out.enemies = im.list(shared.enemies, im.rt.enemy_lines, im.rt.enemy_list_surface, im.enemy);
  if (im.rt.balance_surface) {
    std::vector<RecordedText> texts =
        im.recorder->between(im.rt.balance_surface->surface.pixels.bytes.data(), im.balance.from, im.balance.to);
    // Kept in recorded order, unlike the row texts, which are sorted by x.
    for (RecordedText& r : texts) out.balance.push_back(std::move(r.text));
  }
  // Computed from the current rosters and stats, not read from the picture, so it can be present
  // when no panel was drawn.
  const WinChance chance = win_chance(shared.allies, shared.enemies, shared.player_stats);
  if (chance.valid) out.win_chance = chance.chance;
  if (im.rt.table_surface) out.table = im.rt.table_surface->surface.pixels;
  out.table_texts = im.table;
  for (const MarkerBadge& b : im.rt.markers)
    out.markers.push_back({b.name, texts_of(im.recorder->last_run_on(b.pixels.bytes.data()))});
  if (im.rt.crosshair_surface)
    out.crosshair = texts_of(im.recorder->last_run_on(im.rt.crosshair_surface->surface.pixels.bytes.data()));
  return out;
}

}  // namespace kestrom::overlay
