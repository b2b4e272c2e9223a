#include "wg_api/records.h"

#include <limits>
#include <memory>

#include <nlohmann/json.hpp>

namespace kestrom::wg_api {

namespace {

constexpr std::size_t kMaxDepth = 127;

struct Scalar {
  enum class Kind { null, boolean, unsigned_number, signed_number, float_number, string } kind;
  std::uint64_t number = 0;
  std::string_view text;
};

class Container;

// Reads one JSON value into its target.
class Reader {
 public:
  virtual ~Reader() = default;
  virtual bool scalar(const Scalar&) { return false; }
  virtual std::unique_ptr<Container> object() { return nullptr; }
  virtual std::unique_ptr<Container> array() { return nullptr; }
};

// The open object or array being read.
class Container {
 public:
  virtual ~Container() = default;
  // Object key: sets `next` to the value's reader, or to null to skip the value.
  virtual bool key(std::string_view, Reader*& next) {
    next = nullptr;
    return true;
  }
  // Array item: the item's reader, null to fail.
  virtual Reader* item() { return nullptr; }
  virtual bool end() { return true; }
};

class TextReader final : public Reader {
 public:
  explicit TextReader(std::string& out) : out_(out) {}
  bool scalar(const Scalar& s) override {
    if (s.kind != Scalar::Kind::string) return false;
    out_.assign(s.text);
    return true;
  }

 private:
  std::string& out_;
};

template <class T>
class UnsignedReader final : public Reader {
 public:
  explicit UnsignedReader(T& out) : out_(out) {}
  bool scalar(const Scalar& s) override {
    if (s.kind != Scalar::Kind::unsigned_number || s.number > std::numeric_limits<T>::max()) return false;
    out_ = static_cast<T>(s.number);
    return true;
  }

 private:
  T& out_;
};

struct Field {
  std::string_view name;
  std::unique_ptr<Reader> reader;
  bool required = false;
  bool seen = false;
};

class RecordContainer final : public Container {
 public:
  explicit RecordContainer(std::vector<Field> fields) : fields_(std::move(fields)) {}
  bool key(std::string_view k, Reader*& next) override {
    next = nullptr;
    for (Field& f : fields_) {
      if (f.name != k) continue;
      if (f.seen) return false;  // a record key twice
      f.seen = true;
      next = f.reader.get();
      return true;
    }
    return true;
  }
  bool end() override {
    for (const Field& f : fields_) {
      if (f.required && !f.seen) return false;
    }
    return true;
  }

 private:
  std::vector<Field> fields_;
};

// Readers by target type.
std::unique_ptr<Reader> reader_for(std::string& out);
std::unique_ptr<Reader> reader_for(std::uint16_t& out);
std::unique_ptr<Reader> reader_for(std::uint32_t& out);
std::unique_ptr<Reader> reader_for(std::uint64_t& out);
std::unique_ptr<Reader> reader_for(WgAccountInfoMap& out);
template <class T>
std::unique_ptr<Reader> reader_for(std::optional<T>& out);
template <class T>
std::unique_ptr<Reader> reader_for(std::vector<T>& out);
template <class T>
std::unique_ptr<Reader> reader_for(T& out);

template <class T>
Field field(std::string_view name, T& target, bool required) {
  return Field{name, reader_for(target), required, false};
}

std::vector<Field> fields_of(WgApiErrorInfo& r) {
  std::vector<Field> f;
  f.push_back(field("code", r.code, false));
  f.push_back(field("message", r.message, false));
  return f;
}
std::vector<Field> fields_of(WgClanSearchItem& r) {
  std::vector<Field> f;
  f.push_back(field("clan_id", r.clan_id, true));
  f.push_back(field("tag", r.tag, true));
  f.push_back(field("name", r.name, true));
  f.push_back(field("members_count", r.members_count, false));
  return f;
}
std::vector<Field> fields_of(WgAccountSearchItem& r) {
  std::vector<Field> f;
  f.push_back(field("nickname", r.nickname, true));
  f.push_back(field("account_id", r.account_id, true));
  return f;
}
std::vector<Field> fields_of(WgAllStats& r) {
  std::vector<Field> f;
  f.push_back(field("battles", r.battles, false));
  f.push_back(field("wins", r.wins, false));
  f.push_back(field("damage_dealt", r.damage_dealt, false));
  return f;
}
std::vector<Field> fields_of(WgPlayerStatsContainer& r) {
  std::vector<Field> f;
  f.push_back(field("all", r.all, false));
  return f;
}
std::vector<Field> fields_of(WgPlayerInfoData& r) {
  std::vector<Field> f;
  f.push_back(field("nickname", r.nickname, false));
  f.push_back(field("statistics", r.statistics, false));
  return f;
}
template <class T>
std::vector<Field> fields_of(WgApiEnvelope<T>& r) {
  std::vector<Field> f;
  f.push_back(field("status", r.status, true));
  f.push_back(field("data", r.data, false));
  f.push_back(field("error", r.error, false));
  return f;
}

template <class T>
class RecordReader final : public Reader {
 public:
  explicit RecordReader(T& out) : out_(out) {}
  std::unique_ptr<Container> object() override { return std::make_unique<RecordContainer>(fields_of(out_)); }

 private:
  T& out_;
};

template <class T>
class OptionalReader final : public Reader {
 public:
  explicit OptionalReader(std::optional<T>& out) : out_(out) {}
  bool scalar(const Scalar& s) override {
    if (s.kind == Scalar::Kind::null) {
      out_.reset();
      return true;
    }
    return inner().scalar(s);
  }
  std::unique_ptr<Container> object() override { return inner().object(); }
  std::unique_ptr<Container> array() override { return inner().array(); }

 private:
  Reader& inner() {
    out_.emplace();
    inner_ = reader_for(*out_);
    return *inner_;
  }
  std::optional<T>& out_;
  std::unique_ptr<Reader> inner_;
};

template <class T>
class ListContainer final : public Container {
 public:
  explicit ListContainer(std::vector<T>& out) : out_(out) {}
  Reader* item() override {
    out_.emplace_back();
    current_ = std::make_unique<RecordReader<T>>(out_.back());
    return current_.get();
  }

 private:
  std::vector<T>& out_;
  std::unique_ptr<Reader> current_;
};

template <class T>
class ListReader final : public Reader {
 public:
  explicit ListReader(std::vector<T>& out) : out_(out) {}
  std::unique_ptr<Container> array() override { return std::make_unique<ListContainer<T>>(out_); }

 private:
  std::vector<T>& out_;
};

class MapContainer final : public Container {
 public:
  explicit MapContainer(WgAccountInfoMap& out) : out_(out) {}
  bool key(std::string_view k, Reader*& next) override {
    auto& slot = out_[std::string(k)];
    slot.reset();  // a repeated account key: the later value stands
    current_ = std::make_unique<OptionalReader<WgPlayerInfoData>>(slot);
    next = current_.get();
    return true;
  }

 private:
  WgAccountInfoMap& out_;
  std::unique_ptr<Reader> current_;
};

class MapReader final : public Reader {
 public:
  explicit MapReader(WgAccountInfoMap& out) : out_(out) {}
  std::unique_ptr<Container> object() override { return std::make_unique<MapContainer>(out_); }

 private:
  WgAccountInfoMap& out_;
};

std::unique_ptr<Reader> reader_for(std::string& out) { return std::make_unique<TextReader>(out); }
std::unique_ptr<Reader> reader_for(std::uint16_t& out) { return std::make_unique<UnsignedReader<std::uint16_t>>(out); }
std::unique_ptr<Reader> reader_for(std::uint32_t& out) { return std::make_unique<UnsignedReader<std::uint32_t>>(out); }
std::unique_ptr<Reader> reader_for(std::uint64_t& out) { return std::make_unique<UnsignedReader<std::uint64_t>>(out); }
std::unique_ptr<Reader> reader_for(WgAccountInfoMap& out) { return std::make_unique<MapReader>(out); }
template <class T>
std::unique_ptr<Reader> reader_for(std::optional<T>& out) {
  return std::make_unique<OptionalReader<T>>(out);
}
template <class T>
std::unique_ptr<Reader> reader_for(std::vector<T>& out) {
  return std::make_unique<ListReader<T>>(out);
}
template <class T>
std::unique_ptr<Reader> reader_for(T& out) {
  return std::make_unique<RecordReader<T>>(out);
}

// Drives the readers from the parser's events.
class TypedSax {
 public:
  explicit TypedSax(Reader& root) : root_(root) {}

  bool null() { return value({Scalar::Kind::null, 0, {}}); }
  bool boolean(bool) { return value({Scalar::Kind::boolean, 0, {}}); }
  bool number_integer(std::int64_t) { return value({Scalar::Kind::signed_number, 0, {}}); }
  bool number_unsigned(std::uint64_t v) { return value({Scalar::Kind::unsigned_number, v, {}}); }
  bool number_float(double, const std::string&) { return value({Scalar::Kind::float_number, 0, {}}); }
  bool string(std::string& s) { return value({Scalar::Kind::string, 0, s}); }
  bool binary(nlohmann::json::binary_t&) { return fail("binary value"); }
  bool start_object(std::size_t) { return start(true); }
  bool start_array(std::size_t) { return start(false); }
  bool end_object() { return end(); }
  bool end_array() { return end(); }
  bool key(std::string& k) {
    if (skip_depth_ > 0) return true;
    Frame& top = frames_.back();
    Reader* next = nullptr;
    if (!top.container->key(k, next)) return fail("repeated key `" + k + "`");
    top.pending = next;
    top.skip_pending = next == nullptr;
    return true;
  }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::json::exception& e) {
    return fail("syntax at " + std::to_string(position) + ": " + e.what());
  }

  const std::string& error() const { return error_; }

 private:
  struct Frame {
    std::unique_ptr<Container> container;
    Reader* pending = nullptr;
    bool skip_pending = false;
  };

  bool fail(std::string why) {
    if (error_.empty()) error_ = std::move(why);
    return false;
  }

  // The reader of the next value, or null when the value is skipped.
  bool target(Reader*& out) {
    out = nullptr;
    if (frames_.empty()) {
      out = &root_;
      return true;
    }
    Frame& top = frames_.back();
    if (top.skip_pending) {
      top.skip_pending = false;
      return true;
    }
    if (top.pending) {
      out = top.pending;
      top.pending = nullptr;
      return true;
    }
    out = top.container->item();
    if (!out) return fail("unexpected value");
    return true;
  }

  bool value(const Scalar& s) {
    if (skip_depth_ > 0) return true;
    Reader* r = nullptr;
    if (!target(r)) return false;
    if (r && !r->scalar(s)) return fail("value of the wrong type");
    return true;
  }

  bool start(bool is_object) {
    if (skip_depth_ > 0) {
      ++skip_depth_;
      return true;
    }
    Reader* r = nullptr;
    if (!target(r)) return false;
    if (!r) {
      skip_depth_ = 1;
      return true;
    }
    if (frames_.size() >= kMaxDepth) return fail("nesting too deep");
    auto c = is_object ? r->object() : r->array();
    if (!c) return fail(is_object ? "object in place of another value" : "array in place of another value");
    frames_.push_back(Frame{std::move(c), nullptr, false});
    return true;
  }

  bool end() {
    if (skip_depth_ > 0) {
      --skip_depth_;
      return true;
    }
    const bool ok = frames_.back().container->end();
    frames_.pop_back();
    return ok ? true : fail("missing required key");
  }

  Reader& root_;
  std::vector<Frame> frames_;
  std::size_t skip_depth_ = 0;
  std::string error_;
};

template <class T>
Result<WgApiEnvelope<T>> decode(std::string_view body, const char* what) {
  WgApiEnvelope<T> envelope;
  RecordReader<WgApiEnvelope<T>> root(envelope);
  TypedSax sax(root);
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(body.begin(), body.end(), &sax, nlohmann::json::input_format_t::json, true);
  } catch (const std::exception& e) {
    return fail(std::string(what) + ": " + e.what());
  }
  if (!ok) return fail(std::string(what) + ": " + (sax.error().empty() ? "invalid reply" : sax.error()));
  return envelope;
}

}  // namespace

Result<WgApiEnvelope<WgClanList>> wg_api_parse_clans_reply(std::string_view body) {
  return decode<WgClanList>(body, "clans reply");
}
Result<WgApiEnvelope<WgAccountList>> wg_api_parse_accounts_reply(std::string_view body) {
  return decode<WgAccountList>(body, "accounts reply");
}
Result<WgApiEnvelope<WgAccountInfoMap>> wg_api_parse_account_info_reply(std::string_view body) {
  return decode<WgAccountInfoMap>(body, "account info reply");
}

}  // namespace kestrom::wg_api
