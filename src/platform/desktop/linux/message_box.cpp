#include "platform/desktop/message_box.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/text/text.h"
#include "kestrom/program_names.h"

// The box is drawn with a core X font in the ISO 10646 encoding and 16-bit text calls:
// that shows Cyrillic whatever the process locale is, which font sets would not.

namespace kestrom::platform {

namespace {

std::atomic<MessageBoxSink> g_sink{nullptr};

void write_to_stderr(const MessageBoxRequest& request) {
  const std::string line = request.caption + ": " + request.text + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

bool display_named() {
  const char* name = std::getenv("DISPLAY");
  return name != nullptr && *name != '\0';
}

using Line = std::vector<XChar2b>;

Line to_x_chars(std::string_view utf8) {
  Line out;
  for (char16_t unit : text::utf8_to_utf16(utf8)) {
    if (unit >= 0xD800 && unit <= 0xDFFF) {
      // Core fonts stop at the first plane; a pair becomes one replacement character.
      if (unit >= 0xDC00) continue;
      unit = 0xFFFD;
    }
    if (unit == '\t') unit = ' ';
    XChar2b c;
    c.byte1 = static_cast<unsigned char>(unit >> 8);
    c.byte2 = static_cast<unsigned char>(unit & 0xFF);
    out.push_back(c);
  }
  return out;
}

int width_of(XFontStruct* font, const Line& line) {
  return line.empty() ? 0 : XTextWidth16(font, line.data(), static_cast<int>(line.size()));
}

bool is_space(const XChar2b& c) { return c.byte1 == 0 && c.byte2 == ' '; }

// Breaks a paragraph at spaces so that no line is wider than `max_width` (a word wider
// than that is cut where it must be).
void wrap(XFontStruct* font, const Line& paragraph, int max_width, std::vector<Line>& out) {
  Line current;
  std::size_t i = 0;
  while (i < paragraph.size()) {
    std::size_t end = i;
    while (end < paragraph.size() && !is_space(paragraph[end])) ++end;
    Line word(paragraph.begin() + static_cast<std::ptrdiff_t>(i), paragraph.begin() + static_cast<std::ptrdiff_t>(end));
    Line candidate = current;
    if (!candidate.empty()) candidate.push_back(XChar2b{0, ' '});
    candidate.insert(candidate.end(), word.begin(), word.end());
    if (width_of(font, candidate) <= max_width || current.empty()) {
      current = std::move(candidate);
      while (width_of(font, current) > max_width && current.size() > 1) {
        std::size_t fit = current.size() - 1;
        while (fit > 1 && width_of(font, Line(current.begin(), current.begin() + static_cast<std::ptrdiff_t>(fit))) > max_width) --fit;
        out.emplace_back(current.begin(), current.begin() + static_cast<std::ptrdiff_t>(fit));
        current.erase(current.begin(), current.begin() + static_cast<std::ptrdiff_t>(fit));
      }
    } else {
      out.push_back(std::move(current));
      current = std::move(word);
    }
    i = end;
    while (i < paragraph.size() && is_space(paragraph[i])) ++i;
  }
  out.push_back(std::move(current));
}

XFontStruct* load_font(Display* display) {
  static const char* const names[] = {
      "-misc-fixed-medium-r-normal--13-*-*-*-*-*-iso10646-1",
      "-misc-fixed-medium-r-semicondensed--13-*-*-*-*-*-iso10646-1",
      "-*-*-medium-r-normal--*-120-*-*-*-*-iso10646-1",
      "-*-*-*-*-*--*-*-*-*-*-*-iso10646-1",
      "fixed",
  };
  for (const char* name : names) {
    if (XFontStruct* font = XLoadQueryFont(display, name)) return font;
  }
  return nullptr;
}

unsigned long color(Display* display, int screen, unsigned short r, unsigned short g, unsigned short b,
                    unsigned long fallback) {
  XColor c{};
  c.red = static_cast<unsigned short>(r * 257);
  c.green = static_cast<unsigned short>(g * 257);
  c.blue = static_cast<unsigned short>(b * 257);
  c.flags = DoRed | DoGreen | DoBlue;
  if (XAllocColor(display, DefaultColormap(display, screen), &c) != 0) return c.pixel;
  return fallback;
}

void set_atom_property(Display* display, Window window, const char* property, const char* value) {
  Atom prop = XInternAtom(display, property, False);
  Atom atom = XInternAtom(display, value, False);
  XChangeProperty(display, window, prop, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&atom), 1);
}

class BoxWindow {
 public:
  BoxWindow(Display* display, XFontStruct* font, const MessageBoxRequest& request)
      : display_(display), font_(font), screen_(DefaultScreen(display)) {
    std::string_view rest(request.text);
    for (;;) {
      const auto nl = rest.find('\n');
      wrap(font_, to_x_chars(rest.substr(0, nl)), kMaxTextWidth, lines_);
      if (nl == std::string_view::npos) break;
      rest.remove_prefix(nl + 1);
    }
    line_height_ = font_->ascent + font_->descent + 3;
    int text_width = 0;
    for (const auto& l : lines_) text_width = std::max(text_width, width_of(font_, l));
    text_x_ = kMargin + kIconSize + kMargin;
    width_ = std::max(text_x_ + text_width + kMargin, 260);
    const int text_height = std::max(static_cast<int>(lines_.size()) * line_height_, kIconSize);
    button_w_ = std::max(80, XTextWidth(font_, "OK", 2) + 24);
    button_h_ = line_height_ + 10;
    button_x_ = (width_ - button_w_) / 2;
    button_y_ = kMargin + text_height + kMargin;
    height_ = button_y_ + button_h_ + kMargin;

    background_ = color(display_, screen_, 0xF2, 0xF2, 0xF2, WhitePixel(display_, screen_));
    foreground_ = color(display_, screen_, 0x20, 0x20, 0x20, BlackPixel(display_, screen_));
    button_face_ = color(display_, screen_, 0xE0, 0xE0, 0xE0, WhitePixel(display_, screen_));
    switch (request.icon) {
      case MessageIcon::information: icon_color_ = color(display_, screen_, 0x2A, 0x6F, 0xDB, foreground_); icon_glyph_ = 'i'; break;
      case MessageIcon::warning: icon_color_ = color(display_, screen_, 0xE0, 0x9A, 0x00, foreground_); icon_glyph_ = '!'; break;
      case MessageIcon::error: icon_color_ = color(display_, screen_, 0xD0, 0x30, 0x30, foreground_); icon_glyph_ = 'x'; break;
    }

    const Window root = RootWindow(display_, screen_);
    const int x = std::max(0, (DisplayWidth(display_, screen_) - width_) / 2);
    const int y = std::max(0, (DisplayHeight(display_, screen_) - height_) / 2);
    window_ = XCreateSimpleWindow(display_, root, x, y, static_cast<unsigned>(width_), static_cast<unsigned>(height_), 1,
                                  foreground_, background_);
    XSelectInput(display_, window_, ExposureMask | KeyPressMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask);

    // The caption: UTF-8 for current window managers, the same bytes for old ones.
    XStoreName(display_, window_, request.caption.c_str());
    XChangeProperty(display_, window_, XInternAtom(display_, "_NET_WM_NAME", False),
                    XInternAtom(display_, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(request.caption.data()),
                    static_cast<int>(request.caption.size()));
    XClassHint class_hint;
    char res_name[] = "kestrom_overlay";
    std::string res_class(names::kProductId);
    class_hint.res_name = res_name;
    class_hint.res_class = res_class.data();
    XSetClassHint(display_, window_, &class_hint);

    XSizeHints* size = XAllocSizeHints();
    if (size != nullptr) {
      size->flags = PPosition | PMinSize | PMaxSize;
      size->x = x;
      size->y = y;
      size->min_width = size->max_width = width_;
      size->min_height = size->max_height = height_;
      XSetWMNormalHints(display_, window_, size);
      XFree(size);
    }
    set_atom_property(display_, window_, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DIALOG");
    if (request.topmost) set_atom_property(display_, window_, "_NET_WM_STATE", "_NET_WM_STATE_ABOVE");
    delete_atom_ = XInternAtom(display_, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display_, window_, &delete_atom_, 1);

    gc_ = XCreateGC(display_, window_, 0, nullptr);
    XSetFont(display_, gc_, font_->fid);
  }

  ~BoxWindow() {
    XFreeGC(display_, gc_);
    XDestroyWindow(display_, window_);
    XFlush(display_);
  }
  BoxWindow(const BoxWindow&) = delete;
  BoxWindow& operator=(const BoxWindow&) = delete;

  void run(bool raise) {
    XMapWindow(display_, window_);
    if (raise) XRaiseWindow(display_, window_);
    XFlush(display_);
    bool pressed_in_button = false;
    for (;;) {
      XEvent event;
      XNextEvent(display_, &event);
      switch (event.type) {
        case Expose:
          if (event.xexpose.count == 0) draw();
          break;
        case KeyPress: {
          const KeySym key = XLookupKeysym(&event.xkey, 0);
          if (key == XK_Return || key == XK_KP_Enter || key == XK_Escape || key == XK_space) return;
          break;
        }
        case ButtonPress:
          pressed_in_button = event.xbutton.button == Button1 && in_button(event.xbutton.x, event.xbutton.y);
          break;
        case ButtonRelease:
          if (pressed_in_button && in_button(event.xbutton.x, event.xbutton.y)) return;
          pressed_in_button = false;
          break;
        case ClientMessage:
          if (static_cast<Atom>(event.xclient.data.l[0]) == delete_atom_) return;
          break;
        case DestroyNotify:
          return;
        default:
          break;
      }
    }
  }

 private:
  static constexpr int kMargin = 16;
  static constexpr int kIconSize = 32;
  static constexpr int kMaxTextWidth = 520;

  bool in_button(int x, int y) const {
    return x >= button_x_ && x < button_x_ + button_w_ && y >= button_y_ && y < button_y_ + button_h_;
  }

  void draw() {
    XSetForeground(display_, gc_, icon_color_);
    XFillArc(display_, window_, gc_, kMargin, kMargin, kIconSize, kIconSize, 0, 360 * 64);
    XSetForeground(display_, gc_, WhitePixel(display_, screen_));
    const int glyph_w = XTextWidth(font_, &icon_glyph_, 1);
    XDrawString(display_, window_, gc_, kMargin + (kIconSize - glyph_w) / 2,
                kMargin + (kIconSize + font_->ascent - font_->descent) / 2, &icon_glyph_, 1);

    XSetForeground(display_, gc_, foreground_);
    int y = kMargin + font_->ascent;
    for (const auto& line : lines_) {
      if (!line.empty()) XDrawString16(display_, window_, gc_, text_x_, y, line.data(), static_cast<int>(line.size()));
      y += line_height_;
    }

    XSetForeground(display_, gc_, button_face_);
    XFillRectangle(display_, window_, gc_, button_x_, button_y_, static_cast<unsigned>(button_w_),
                   static_cast<unsigned>(button_h_));
    XSetForeground(display_, gc_, foreground_);
    XDrawRectangle(display_, window_, gc_, button_x_, button_y_, static_cast<unsigned>(button_w_ - 1),
                   static_cast<unsigned>(button_h_ - 1));
    const int label_w = XTextWidth(font_, "OK", 2);
    XDrawString(display_, window_, gc_, button_x_ + (button_w_ - label_w) / 2,
                button_y_ + (button_h_ + font_->ascent - font_->descent) / 2, "OK", 2);
    XFlush(display_);
  }

  Display* display_;
  XFontStruct* font_;
  int screen_;
  std::vector<Line> lines_;
  int line_height_ = 0;
  int text_x_ = 0;
  int width_ = 0;
  int height_ = 0;
  int button_x_ = 0, button_y_ = 0, button_w_ = 0, button_h_ = 0;
  unsigned long background_ = 0, foreground_ = 0, button_face_ = 0, icon_color_ = 0;
  char icon_glyph_ = 'i';
  Atom delete_atom_ = 0;
  Window window_ = 0;
  GC gc_{};
};

bool show_x11_box(const MessageBoxRequest& request) {
  if (!display_named()) return false;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  XFontStruct* font = load_font(display);
  if (font == nullptr) {
    XCloseDisplay(display);
    return false;
  }
  {
    BoxWindow box(display, font, request);
    box.run(request.topmost);
  }
  XFreeFont(display, font);
  XCloseDisplay(display);
  return true;
}

}  // namespace

void show_message_box(const MessageBoxRequest& request) {
  if (MessageBoxSink sink = g_sink.load()) {
    sink(request);
    return;
  }
  if (!show_x11_box(request)) write_to_stderr(request);
}

void set_message_box_sink(MessageBoxSink sink) { g_sink.store(sink); }

void message_beep_warning() {
  if (!display_named()) return;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return;
  XBell(display, 0);
  XSync(display, False);
  XCloseDisplay(display);
}

}  // namespace kestrom::platform
