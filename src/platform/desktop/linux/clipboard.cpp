#include "platform/desktop/clipboard.h"
#include "platform/process/threads.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace kestrom::platform {

namespace {

using namespace std::chrono_literals;

// Waits up to `timeout` for an event on the connection that matches `want`.
template <class Want>
bool wait_event(Display* d, XEvent& ev, std::chrono::milliseconds timeout, Want want) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    while (XPending(d) > 0) {
      XNextEvent(d, &ev);
      if (want(ev)) return true;
    }
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= 0ms) return false;
    pollfd p{ConnectionNumber(d), POLLIN, 0};
    poll(&p, 1, static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(left).count()) + 1);
  }
}

// The owner of the CLIPBOARD selection: one connection and one unmapped window on a thread
// of its own, which answers SelectionRequest with the text until SelectionClear.
class SelectionOwner {
 public:
  static SelectionOwner& instance() {
    static SelectionOwner owner;
    return owner;
  }

  bool set(std::string text) {
    std::unique_lock lock(mutex_);
    if (!start_locked() || server_gone_) return false;
    pending_ = std::move(text);
    const std::uint64_t ticket = ++requested_;
    const char byte = 1;
    if (write(wake_[1], &byte, 1) != 1) return false;
    done_.wait_for(lock, 3s, [&] { return answered_ >= ticket; });
    return answered_ >= ticket && last_ok_;
  }

  std::optional<std::string> owned_text() {
    std::lock_guard lock(mutex_);
    if (!owning_) return std::nullopt;
    return text_;
  }

  // Our text only while the server still names our window as the owner: another program
  // may have taken the clipboard before our loop has seen the SelectionClear.
  std::optional<std::string> owned_text_if_owner(Window current_owner) {
    std::lock_guard lock(mutex_);
    if (!owning_ || current_owner == None || current_owner != window_) return std::nullopt;
    return text_;
  }

 private:
  bool start_locked() {
    if (started_) return display_ != nullptr;
    started_ = true;
    display_ = XOpenDisplay(nullptr);
    if (!display_) return false;
    if (pipe(wake_) != 0) {
      XCloseDisplay(display_);
      display_ = nullptr;
      return false;
    }
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), -10, -10, 1, 1, 0, 0, 0);
    XSelectInput(display_, window_, PropertyChangeMask);
    clipboard_ = XInternAtom(display_, "CLIPBOARD", False);
    targets_ = XInternAtom(display_, "TARGETS", False);
    utf8_ = XInternAtom(display_, "UTF8_STRING", False);
    text_atom_ = XInternAtom(display_, "TEXT", False);
    stamp_ = XInternAtom(display_, "KESTROM_CLIPBOARD_TIME", False);
    XFlush(display_);
    auto thread = start_thread("clipboard-owner", [this] { run(); });
    if (!thread) return false;
    // Detached: the owner answers other programs' requests for as long as the process lives,
    // blocked in poll; the process's end takes it with the connection.
    thread->detach();
    return true;
  }

  // A server timestamp, from a zero-length property append.
  Time server_time() {
    XChangeProperty(display_, window_, stamp_, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent ev;
    if (wait_event(display_, ev, 1000ms, [&](const XEvent& e) {
          if (e.type == PropertyNotify && e.xproperty.window == window_ && e.xproperty.atom == stamp_) return true;
          handle(e);
          return false;
        })) {
      return ev.xproperty.time;
    }
    return CurrentTime;
  }

  void take_ownership() {
    std::string text;
    std::uint64_t ticket = 0;
    {
      std::lock_guard lock(mutex_);
      text = pending_;
      ticket = requested_;
    }
    const Time when = server_time();
    XSetSelectionOwner(display_, clipboard_, window_, when);
    const bool ok = XGetSelectionOwner(display_, clipboard_) == window_;
    {
      std::lock_guard lock(mutex_);
      if (ok) {
        text_ = std::move(text);
        owning_ = true;
        owned_since_ = when;
      }
      last_ok_ = ok;
      answered_ = ticket;
    }
    done_.notify_all();
  }

  void answer(const XSelectionRequestEvent& req) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = req.display;
    reply.requestor = req.requestor;
    reply.selection = req.selection;
    reply.target = req.target;
    reply.time = req.time;
    reply.property = None;
    std::optional<std::string> text = owned_text();
    const Atom property = req.property == None ? req.target : req.property;
    if (text && req.selection == clipboard_) {
      if (req.target == targets_) {
        const Atom list[] = {targets_, utf8_, XA_STRING, text_atom_};
        XChangeProperty(display_, req.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(list), 4);
        reply.property = property;
      } else if (req.target == utf8_ || req.target == XA_STRING || req.target == text_atom_) {
        const Atom type = req.target == text_atom_ ? utf8_ : req.target;
        XChangeProperty(display_, req.requestor, property, type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text->data()), static_cast<int>(text->size()));
        reply.property = property;
      }
    }
    XSendEvent(display_, req.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XFlush(display_);
  }

  void handle(const XEvent& e) {
    if (e.type == SelectionRequest) {
      answer(e.xselectionrequest);
    } else if (e.type == SelectionClear && e.xselectionclear.selection == clipboard_) {
      std::lock_guard lock(mutex_);
      owning_ = false;
      text_.clear();
    }
  }

  void run() {
    const int xfd = ConnectionNumber(display_);
    for (;;) {
      while (XPending(display_) > 0) {
        XEvent e;
        XNextEvent(display_, &e);
        handle(e);
      }
      pollfd fds[2] = {{xfd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) continue;
      if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        // A server that went away would make Xlib end the process on the next read: stop
        // owning instead (the connection is left as it is).
        char c = 0;
        if (fds[0].revents & (POLLHUP | POLLERR) || recv(xfd, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0) {
          std::lock_guard lock(mutex_);
          owning_ = false;
          text_.clear();
          server_gone_ = true;
          answered_ = requested_;
          last_ok_ = false;
          done_.notify_all();
          return;
        }
      }
      if (fds[1].revents & POLLIN) {
        char buf[16];
        (void)read(wake_[0], buf, sizeof buf);
        take_ownership();
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable done_;
  bool started_ = false;
  Display* display_ = nullptr;
  Window window_ = 0;
  int wake_[2] = {-1, -1};
  Atom clipboard_ = 0, targets_ = 0, utf8_ = 0, text_atom_ = 0, stamp_ = 0;
  std::string pending_;
  std::uint64_t requested_ = 0, answered_ = 0;
  bool last_ok_ = false;
  bool owning_ = false;
  bool server_gone_ = false;
  Time owned_since_ = 0;
  std::string text_;
};

}  // namespace

bool clipboard_set_text(std::string_view utf8) { return SelectionOwner::instance().set(std::string(utf8)); }

std::optional<std::string> clipboard_get_text() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return SelectionOwner::instance().owned_text();
  const Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
  const Window owner = XGetSelectionOwner(d, clipboard);
  if (auto own = SelectionOwner::instance().owned_text_if_owner(owner)) {
    XCloseDisplay(d);
    return own;
  }
  const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), -10, -10, 1, 1, 0, 0, 0);
  const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  const Atom property = XInternAtom(d, "KESTROM_CLIPBOARD_IN", False);
  std::optional<std::string> out;
  if (owner != None) {
    XConvertSelection(d, clipboard, utf8, property, w, CurrentTime);
    XFlush(d);
    XEvent ev;
    if (wait_event(d, ev, 1000ms, [&](const XEvent& e) { return e.type == SelectionNotify && e.xselection.requestor == w; }) &&
        ev.xselection.property != None) {
      Atom type = 0;
      int format = 0;
      unsigned long count = 0, after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(d, w, property, 0, 1 << 24, True, AnyPropertyType, &type, &format, &count, &after,
                             &data) == Success &&
          data) {
        if (format == 8 && (type == utf8 || type == XA_STRING)) out = std::string(reinterpret_cast<char*>(data), count);
        XFree(data);
      }
    }
  }
  XDestroyWindow(d, w);
  XCloseDisplay(d);
  return out;
}

void message_beep_simple() {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  if (Display* d = XOpenDisplay(nullptr)) {
    XBell(d, 0);
    XCloseDisplay(d);
  }
}

}  // namespace kestrom::platform
