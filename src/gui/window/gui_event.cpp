/*
 * Both ends of the channel share one queue through a shared pointer and touch it only under its
 * mutex. Events leave in the order they were pushed, and once the receiver closes, later sends
 * return false.
 */
#include "gui/window/gui_event.h"

namespace kestrom::gui {

bool GuiEventSender::send(GuiEvent event) const {
  if (!queue_) return false;
  std::lock_guard lock(queue_->mutex);
  if (queue_->receiver_gone) return false;
  queue_->items.push_back(std::move(event));
  return true;
}

bool GuiEventSender::connected() const {
  if (!queue_) return false;
  std::lock_guard lock(queue_->mutex);
  return !queue_->receiver_gone;
}

GuiEventReceiver::~GuiEventReceiver() { close(); }

GuiEventReceiver& GuiEventReceiver::operator=(GuiEventReceiver&& other) noexcept {
  if (this != &other) {
    // The old queue is closed before it is replaced, so its senders learn that nobody reads it any
    // more. The moved-from receiver has no queue left and its close does nothing.
    close();
    queue_ = std::move(other.queue_);
  }
  return *this;
}

void GuiEventReceiver::close() {
  if (!queue_) return;
  std::deque<GuiEvent> dropped;
  {
    std::lock_guard lock(queue_->mutex);
    queue_->receiver_gone = true;
    dropped.swap(queue_->items);
  }
  queue_.reset();
  // `dropped` frees the queued payloads outside the lock.
}

std::optional<GuiEvent> GuiEventReceiver::try_recv() {
  if (!queue_) return std::nullopt;
  std::lock_guard lock(queue_->mutex);
  if (queue_->items.empty()) return std::nullopt;
  GuiEvent event = std::move(queue_->items.front());
  queue_->items.pop_front();
  return event;
}

std::size_t GuiEventReceiver::pending() const {
  if (!queue_) return 0;
  std::lock_guard lock(queue_->mutex);
  // Only a momentary count, since senders may push as soon as the lock is released.
  return queue_->items.size();
}

std::pair<GuiEventSender, GuiEventReceiver> make_gui_event_channel() {
  auto queue = std::make_shared<detail::GuiEventQueue>();
  return {GuiEventSender(queue), GuiEventReceiver(queue)};
}

}  // namespace kestrom::gui
