// Reading the stapled OCSP answer out of a server's TLS 1.3 handshake bytes: whole and split
// flights, no answer, and a table of broken Certificate messages.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "voice_client/stapled_answer.h"

namespace kestrom::voice::quic {
namespace {

using Bytes = std::vector<std::uint8_t>;
using State = StapledAnswerReader::State;

void put(Bytes& out, std::size_t value, int width) {
  for (int i = width - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
Bytes sized(const Bytes& body, int width) {
  Bytes out;
  put(out, body.size(), width);
  return cat({out, body});
}
Bytes message(std::uint8_t type, const Bytes& body) { return cat({{type}, sized(body, 3)}); }
Bytes extension(std::uint16_t type, const Bytes& body) {
  Bytes out;
  put(out, type, 2);
  return cat({out, sized(body, 2)});
}
Bytes status(const Bytes& answer) { return extension(5, cat({{1}, sized(answer, 3)})); }
// A Certificate message: empty request context, the given entries.
Bytes certificate(const std::vector<std::pair<Bytes, Bytes>>& entries) {
  Bytes list;
  for (const auto& [cert, exts] : entries) list = cat({list, sized(cert, 3), sized(exts, 2)});
  return message(11, cat({{0}, sized(list, 3)}));
}

const Bytes kAnswer = {0x30, 0x03, 0x0a, 0x01, 0x00};
const Bytes kCert = {0x30, 0x02, 0x05, 0x00};
const Bytes kEncryptedExtensions = message(8, extension(16, {0x00, 0x03, 0x02, 'h', '2'}));

struct Flight {
  const char* what;
  Bytes bytes;
};

// Each flight, read whole, ends in `expected` with no answer kept.
void expect_no_answer(std::span<const Flight> flights, State expected) {
  for (const auto& f : flights) {
    SCOPED_TRACE(f.what);
    StapledAnswerReader r;
    r.feed(f.bytes);
    EXPECT_EQ(r.state(), expected);
    EXPECT_TRUE(r.answer().empty());
  }
}

TEST(StapledAnswer, FoundAfterTheEncryptedExtensionsInOneGoOrByteByByte) {
  const Bytes flight = cat({kEncryptedExtensions, certificate({{kCert, cat({extension(18, {}), status(kAnswer)})},
                                                                {kCert, {}}}),
                            message(15, {0, 0})});
  StapledAnswerReader whole;
  whole.feed(flight);
  EXPECT_EQ(whole.state(), State::found);
  EXPECT_EQ(whole.answer(), kAnswer);
  StapledAnswerReader split;
  for (auto b : flight) split.feed(Bytes{b});
  EXPECT_EQ(split.state(), State::found);
  EXPECT_EQ(split.answer(), kAnswer);
}

TEST(StapledAnswer, WaitsForTheWholeCertificateMessage) {
  const Bytes flight = cat({kEncryptedExtensions, certificate({{kCert, status(kAnswer)}})});
  StapledAnswerReader r;
  r.feed(std::span(flight).first(flight.size() - 1));
  EXPECT_EQ(r.state(), State::reading);
  EXPECT_TRUE(r.answer().empty());
  r.feed(std::span(flight).last(1));
  EXPECT_EQ(r.state(), State::found);
}

TEST(StapledAnswer, NothingStapled) {
  const Flight cases[] = {
      {"no extensions", cat({kEncryptedExtensions, certificate({{kCert, {}}})})},
      {"other extensions", certificate({{kCert, extension(18, {1, 2})}})},
      {"answer on the second entry only", certificate({{kCert, {}}, {kCert, status(kAnswer)}})},
      {"no certificate entries", certificate({})},
      {"no certificate message (resumed)", cat({kEncryptedExtensions, message(20, Bytes(32, 0))})},
  };
  expect_no_answer(cases, State::none);
}

TEST(StapledAnswer, BrokenCertificateMessagesAreMalformed) {
  Bytes long_list = certificate({{kCert, status(kAnswer)}});
  long_list[7] += 1;  // the list claims a byte more than the message holds
  Bytes cert_past_end;
  put(cert_past_end, 0xffffff, 3);
  const Bytes over_cert = message(11, cat({{0}, sized(cert_past_end, 3)}));
  const Flight cases[] = {
      {"list longer than the message", long_list},
      {"certificate past the end", over_cert},
      {"empty certificate", certificate({{{}, status(kAnswer)}})},
      {"status type not OCSP", certificate({{kCert, extension(5, cat({{2}, sized(kAnswer, 3)}))}})},
      {"empty answer", certificate({{kCert, status({})}})},
      {"answer longer than the extension", certificate({{kCert, extension(5, {1, 0, 0, 9, 0x30})}})},
      {"bytes after the answer", certificate({{kCert, extension(5, cat({{1}, sized(kAnswer, 3), {0}}))}})},
      {"extension header cut", certificate({{kCert, {0x00, 0x05, 0x00}}})},
      {"extension longer than the extensions", certificate({{kCert, {0x00, 0x05, 0x00, 0x20, 1}}})},
      {"context longer than the message", message(11, {200, 0, 0})},
  };
  expect_no_answer(cases, State::malformed);
}

TEST(StapledAnswer, AHugeMessageIsNotBuffered) {
  // A Certificate message claiming 16 MB is left to the TLS library, not gathered here.
  StapledAnswerReader r;
  r.feed(Bytes{11, 0xff, 0xff, 0xff, 0});
  EXPECT_EQ(r.state(), State::none);
  StapledAnswerReader skipped;
  skipped.feed(cat({message(8, Bytes(1000, 0)), Bytes{8, 0xff, 0xff, 0xff}}));
  EXPECT_EQ(skipped.state(), State::none);
}

}  // namespace
}  // namespace kestrom::voice::quic
