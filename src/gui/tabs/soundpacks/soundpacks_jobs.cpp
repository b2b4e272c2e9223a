// The Sound packs tab's jobs as the program runs them: web requests as tasks on the
// asynchronous runtime, sound-bank changes and hashing on short-lived named threads. Each
// job sends one event and then asks for a repaint.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "common/build_text.h"
#include "gui/tabs/soundpacks/soundpacks_tab.h"
#include "gui/window/edit_cycle.h"
#include "kestrom/build_settings.h"
#include "platform/process/threads.h"
#include "wg_api/client.h"

namespace kestrom::gui {

namespace sp = soundpacks;
using i18n::UiLanguage;

namespace {

// Two paths run the jobs. Web requests go through `task`, which spawns a coroutine on the runtime;
// work on the game's files goes through `worker`, which starts a thread. Both end in a `Deliver`,
// which sends the event and then asks for a repaint. The lambdas hold copies of the links and
// never capture `this`, because a runtime task is not waited for here and may still run after this
// object is gone. Keep it so when adding a job.
class RealSoundPackJobs final : public SoundPackJobs {
 public:
  // The links are kept for the object's whole life, and each job copies from them what it needs
  // when it starts.
  explicit RealSoundPackJobs(SoundPackJobLinks links) : links_(std::move(links)) {}

  void fetch_catalog(std::vector<std::string> access_codes, UiLanguage language) override {
    // The first lambda makes the request on the runtime, the second turns its result into the
    // tab's event. Captures are moved into the call, so the request owns its codes and service.
    task<Result<sp::RemoteCatalogPayload>>(
        [svc = links_.catalog, codes = std::move(access_codes), language]() mutable {
          return sp::fetch_catalog(std::move(svc), std::move(codes), language);
        },
        [](Result<sp::RemoteCatalogPayload> r) -> GuiEvent {
          // Only the message text of an error goes into the event; the handler logs and shows it
          // as it is.
          if (!r) return events::SoundPackCatalog{std::unexpected(r.error().message)};
          return events::SoundPackCatalog{std::move(*r)};
        });
  }

  void rate(std::string pack_id, std::uint8_t score, UiLanguage language) override {
    // Follows the same pattern as the catalogue request. The reply names its pack, so the handler
    // can find the entry to update even if the list changed meanwhile.
    task<Result<sp::RatedPack>>(
        [svc = links_.catalog, id = std::move(pack_id), score, language]() mutable {
          return sp::rate(std::move(svc), std::move(id), score, language);
        },
        [](Result<sp::RatedPack> r) -> GuiEvent {
          if (!r) return events::SoundPackRated{std::unexpected(r.error().message)};
          return events::SoundPackRated{std::move(*r)};
        });
  }

  void redeem_code(std::string code, UiLanguage language) override {
    // The reply carries the code back with the pack's title; the handler stores that code, not the
    // text in the input field.
    task<Result<sp::RedeemedPackCode>>(
        [svc = links_.catalog, code = std::move(code), language]() mutable {
          return sp::redeem_code(std::move(svc), std::move(code), language);
        },
        [](Result<sp::RedeemedPackCode> r) -> GuiEvent {
          if (!r) return events::SoundPackCodeRedeemed{std::unexpected(r.error().message)};
          return events::SoundPackCodeRedeemed{std::move(*r)};
        });
  }

  void download_install(sp::DownloadInstallJob job) override {
    // No unwrapping is needed here: an `OperationOutcome` stands for success and failure alike,
    // and the handler tells them apart by whether it holds a store.
    task<sp::OperationOutcome>(
        [ctx = links_.context, svc = links_.catalog, job = std::move(job)]() mutable {
          return sp::download_install(std::move(ctx), std::move(svc), std::move(job));
        },
        [](sp::OperationOutcome o) -> GuiEvent { return events::SoundPackOperationDone{std::move(o)}; });
  }

  void fetch_preview(sp::SoundPackItem pack, UiLanguage language) override {
    // The id is copied before `pack` is moved into the request. Both the success and the failure
    // event carry it, so the handler can end the loading mark of the right pack.
    std::string id = pack.id;
    task<Result<std::vector<std::uint8_t>>>(
        [ctx = links_.context, svc = links_.catalog, pack = std::move(pack), language]() mutable {
          return sp::fetch_preview(std::move(ctx), std::move(svc), std::move(pack), language);
        },
        [id = std::move(id)](Result<std::vector<std::uint8_t>> r) -> GuiEvent {
          if (!r) return events::SoundPackPreviewFetched{id, std::unexpected(r.error().message)};
          return events::SoundPackPreviewFetched{id, std::move(*r)};
        });
  }

  void restore(sp::GameClientInstall client, UiLanguage language) override {
    // The thread gets its own context and client, so a refresh of the tab's list during the
    // restore does not touch them. The outcome comes back through the callback made by
    // `operation_done`.
    worker("soundpacks_restore", [ctx = links_.context, client = std::move(client), language](const Deliver& deliver) {
      sp::run_restore_job(ctx, client, language, operation_done(deliver));
    });
  }

  void reinstall(sp::GameClientInstall client, UiLanguage language) override {
    // Ends in the same event as restore, download and custom install, so one handler clears the
    // tab's active job for all four.
    worker("soundpacks_reinstall", [ctx = links_.context, client = std::move(client), language](const Deliver& deliver) {
      sp::run_reinstall_job(ctx, client, language, operation_done(deliver));
    });
  }

  void custom_install(sp::GameClientInstall client, std::filesystem::path file, bool all_nations,
                      std::string target_lang, UiLanguage language) override {
    worker("soundpacks_custom_install",
           [ctx = links_.context, client = std::move(client), file = std::move(file), all_nations,
            target_lang = std::move(target_lang), language](const Deliver& deliver) {
             sp::run_custom_install_job(ctx, client, file, all_nations, target_lang, language,
                                        operation_done(deliver));
           });
  }

  void installed_status(std::uint64_t generation, std::vector<sp::GameClientInstall> clients,
                        sp::SoundPacksStateStore store) override {
    // The generation travels unchanged to the event, where the handler compares it with the tab's
    // latest. Clients and store are snapshots taken at the start of the job.
    worker("soundpacks_status", [generation, clients = std::move(clients), store = std::move(store)](
                                    const Deliver& deliver) {
      deliver(events::SoundPackStatusReady{generation, installed_status_map(clients, store)});
    });
  }

  void restore_revoked(std::vector<sp::GameClientInstall> clients, std::vector<std::string> revoked,
                       UiLanguage language) override {
    worker("soundpacks_revoked", [ctx = links_.context, clients = std::move(clients), revoked = std::move(revoked),
                                  language](const Deliver& deliver) {
      // The result is wrapped in its own event rather than in `SoundPackOperationDone`, since a
      // revocation is tracked by its own flag and must not clear the active job.
      deliver(events::SoundPackRevocationDone{sp::restore_revoked(ctx, clients, revoked, language)});
    });
  }

  void clan_lookup(std::string query, std::uint64_t seq) override {
    // This job does not use `task`: the search reports through a callback of its own, so the
    // runtime check and the delivery are written out here.
    if (!links_.runtime) return;
    // The application id and region are read when the lookup starts; a later change of settings
    // affects the next lookup only.
    auto [application_id, region] = api_settings_snapshot(links_.settings);
    GuiEventSender sender = links_.sender;
    RepaintHandle repaint = links_.repaint;
    auto deliver = [sender, repaint](wg_api::ClanSearchResult r) {
      events::PublishClanSuggestions event;
      event.query = std::move(r.query);
      // The sequence number passed in as `seq` returns as `request_id`; the handler drops an
      // answer whose number is no longer the latest.
      event.seq = r.request_id;
      if (r.result) {
        std::vector<ClanSearchEntry> items;
        for (const auto& c : *r.result) items.push_back({c.clan_id, c.tag, c.name, c.members_count});
        event.result = std::move(items);
      } else {
        event.result = std::unexpected(std::move(r.result.error()));
      }
      // A repaint is asked for only when the event was sent, as there is nothing new to draw
      // otherwise.
      if (send_gui_event(sender, std::move(event))) request_gui_repaint(repaint);
    };
    wg_api::WgBuiltinIds builtin{unmask_build_text(build::wg_application_id),
                                 unmask_build_text(build::wg_fallback_application_id)};
    links_.runtime->spawn([deliver = std::move(deliver), id = std::move(application_id), region = std::move(region),
                           query = std::move(query), seq, builtin = std::move(builtin)]() mutable {
      return wg_api::clans_search_task(std::move(deliver), std::move(id), std::move(region), std::move(query), seq,
                                       std::move(builtin));
    });
  }

  void publish(sp::PublishInput input, sp::PublishBuildJob build) override {
    // `task` checks the runtime too, but the capture below dereferences it before `task` is
    // entered, so the check must come first.
    if (!links_.runtime) return;
    task<Result<sp::PublishReply>>(
        [svc = links_.catalog, runtime = *links_.runtime, input = std::move(input), build = std::move(build)]() mutable {
          return sp::publish(std::move(svc), runtime, std::move(input), std::move(build));
        },
        [](Result<sp::PublishReply> r) -> GuiEvent {
          if (!r) return events::SoundPackPublished{std::unexpected(r.error().message)};
          return events::SoundPackPublished{std::move(*r)};
        });
  }

 private:
  using Deliver = std::function<void(GuiEvent)>;

  // The returned callback holds its own copy of `deliver`, so it does not depend on the reference
  // passed in.
  static sp::OperationDone operation_done(const Deliver& deliver) {
    return [deliver](sp::OperationOutcome o) { deliver(events::SoundPackOperationDone{std::move(o)}); };
  }

  // Sends first and repaints second, so the frame that the repaint brings can already find the
  // event in the queue.
  Deliver deliverer() const {
    return [sender = links_.sender, repaint = links_.repaint](GuiEvent e) {
      if (send_gui_event(sender, std::move(e))) request_gui_repaint(repaint);
    };
  }

  // A task on the runtime: the request's one result becomes the event.
  template <class T, class Make, class ToEvent>
  void task(Make make, ToEvent to_event) {
    if (!links_.runtime) return;
    Deliver deliver = deliverer();
    // `make` is called inside the spawned function, so the request's coroutine is created there
    // and not on the calling thread. `T` must be the exact type the request yields.
    links_.runtime->spawn([make = std::move(make), to_event = std::move(to_event), deliver]() mutable {
      asio::awaitable<T> job = make();
      std::function<void(T)> hand_over = [to_event = std::move(to_event), deliver](T r) mutable {
        deliver(to_event(std::move(r)));
      };
      return sp::report_once<T>(std::move(job), std::move(hand_over), {});
    });
  }

  // A short-lived named thread; the program cannot go on without one. The jobs own their
  // threads: the workers write the game's sound banks, so the end of the jobs waits for them
  // rather than leave a bank half written. Finished ones are joined at the next start.
  template <class Body>
  void worker(const char* name, Body body) {
    Deliver deliver = deliverer();
    auto done = std::make_shared<std::atomic<bool>>(false);
    // `body` and `done` move into the thread or are shared with it; the list entry below keeps the
    // other reference to the flag.
    auto started = platform::start_thread(name, [body = std::move(body), deliver, done]() mutable {
      // A destructor raises the flag, so it is set on leaving the scope however `body` ends, and
      // only after the body has delivered its event.
      struct MarkDone {
        std::atomic<bool>& flag;
        ~MarkDone() { flag.store(true); }
      } mark{*done};
      body(deliver);
    });
    if (!started) {
      std::fputs("failed to spawn thread\n", stderr);
      std::abort();
    }
    // The lock covers the list only, as the thread is already running. Erasing an entry joins its
    // thread, which is brief because the flag is raised when the body is over. Threads still at
    // work stay in the list.
    std::lock_guard lock(workers_mutex_);
    std::erase_if(workers_, [](const Worker& w) { return w.done->load(); });
    workers_.push_back({std::move(*started), std::move(done)});
  }

  struct Worker {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };

  SoundPackJobLinks links_;
  std::mutex workers_mutex_;
  std::vector<Worker> workers_;  // last member: joined before the links go
};

}  // namespace

// Releasing the last reference destroys the thread list and so blocks until the running workers
// have ended. A bank being written is finished first.
std::shared_ptr<SoundPackJobs> make_soundpack_jobs(SoundPackJobLinks links) {
  return std::make_shared<RealSoundPackJobs>(std::move(links));
}

}  // namespace kestrom::gui
