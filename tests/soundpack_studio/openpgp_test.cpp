// Release signatures: a key and signatures made for these tests with gpg (RSA 2048), and the
// pinned release key read as the program reads it.
#include <gtest/gtest.h>

#include "common/formats/base64.h"
#include "soundpack_studio/import/openpgp.h"

namespace kestrom::studio {
namespace {

// The public half only. The signatures below cannot be made again from it, so the key, the list
// and both signatures have to be replaced together.
const std::string kTestKey = R"(-----BEGIN PGP PUBLIC KEY BLOCK-----

mQENBGs2SUMBCADXetov6TaeozUWUB7NbC82MdEH9Z69O0jVaKP4/K3Hiixghg6Y
jYUxzJcvO0q/y3RH65sglqsw7MrxtDPeupbTHALXBSgEJM3Z8zXMb7tIE9vXItd6
+X4jkqwLenUdY08I2sH4XGyRkCuhCjC/MaiT8xEv6JAQC8vxzpxFzqOR1+A5L5xS
+Iam4TxEiOpJL0duncazzw0D7R76IRkhs9aPbzfIrLzrpIXR6RYyl8jxuWTb3Hq/
opyLT5RTyToXIdtwUSwuzbknkVq6IDbYjYAyy9KBfL43/KlJEED8oPgoHLSx9S56
FwYoJ3BsX0dkvk74IRh+5k9fPsyD347tUegDABEBAAG0K0tlc3Ryb20gdGVzdCBy
ZWxlYXNlIDx0ZXN0QGtlc3Ryb20uaW52YWxpZD6JAU4EEwEKADgWIQR0CSBbQe4q
gi1LJG1s2BhKXGD47wUCazZJQwIbAwULCQgHAgYVCgkICwIEFgIDAQIeAQIXgAAK
CRBs2BhKXGD472tsB/0WtTcm0rG48jftsv7YOt5GTbzd5b/0e+MXpVI//QMAB0Ie
obA2FZLHTEmWTeO4M1VKeA7D1MhH4QCKd7gvAjzaU4A4TWYzuWdQAwd8MRrGXz70
vYLPZ//7o4vOWtFoLkhC8MyZHxJyKsGf66a6XOSxld9rEKZzS29d8sWDW3mlH5kZ
Zil8nasIy4iuXb+XDL9SEJewJvz/0cOiTM8wWKZIqLR7weZVcfZ5WkFrV/QCsJtz
DwvAIfC1KqV95144yrQ/aeJI0ZpncGdmXrhM3XCKBtBabvrZ+ckQze91lYYE9IzQ
x5GdOKBXb9dWDIjca2wRYsxNiM8YlOQC2IQRbWcc
=NAd/
-----END PGP PUBLIC KEY BLOCK-----
)";
// The armored form, as text with its header and footer lines. The other signature is held as raw
// bytes, so the two together cover both forms that the verifier accepts.
const std::string kListSig512 = R"(-----BEGIN PGP SIGNATURE-----

iQEzBAABCgAdFiEEdAkgW0HuKoItSyRtbNgYSlxg+O8FAms2SUQACgkQbNgYSlxg
+O+F8AgAsmKinGBe1feSCFTvP2kPbruXWx4icJIM1GHluyieqvxw5VjO6m3rfZAK
9i/phTHYED3TmaOaNhXQWgGiCFnjWxz4dH+W+JAyHZaZ3NyWbSbx3f7xyg5dB2xS
Mmn/648Cqd50VtG6BAaM9acY1l3cH/vzyAZjpeajHtiVvWaPZlS03NbHUj7CX6ze
aYaANmD6CVbGCVDoIBEmMkf7+QpSOqffU+bPfzOgpZdOONVN61cPidecbrhfh19e
dHxumFfyY/Tjxng5yyQvVBnMZvloWCyc6Mr0q4enaZcsCwFaIYYEkFlZDH/+DzeM
Jj3DHqgctZ9g7elVygJuT7m4JPmHJw==
=iyAH
-----END PGP SIGNATURE-----
)";
const std::string kListSig256 = *base64_decode("iQEyBAABCAAdFiEEdAkgW0HuKoItSyRtbNgYSlxg+O8FAms2SUQACgkQbNgYSlxg+O/zpwf2PaTfWQGmzRiUfTUtk2evnlvh0oZnUi8BZIxlxMtp8FATtrANsG4L4il0NY8t7a7/3spXKJpaT9fTZWDospmrK+wzht3p6IwbIBbWiXsX5AW7P7eLhpgxJUbI4zlGgvy/QqMs4U+c2mpGnnThroa+unsZV+IhTmdoFABK0qgPJGcCFX4al2X/NZD6Nbn+GUesXIJrWeOSU0qKaDTAzqSbX6CuMkbPtlXsNNRm2N0OrDPtPm3D42C3rWKQC6pqvnnr99VNwmyext8JB9HSSuBqVOvdoZMOhMPOwlt+j6sLKUBb5zJUNJiiyRsRUpDnW1/v0GLJ7DbSVRejWGbGZgWE");
// The closing newline belongs to the signed bytes; dropping it would make both signatures fail.
const std::string kList = "abc  yt-dlp.exe\n";

// A view, not a copy: the string must outlive the span. The tests pass named strings and use the
// span within the same call.
std::span<const std::uint8_t> bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(ReleaseSignature, ArmoredAndBinarySignaturesOfTheListVerify) {
  auto keys = pgp_read_rsa_keys(kTestKey);
  ASSERT_TRUE(keys) << keys.error().message;
  ASSERT_EQ(keys->size(), 1u);
  // 256 bytes are 2048 bits, so the modulus was read without a leading zero byte or a lost one.
  EXPECT_EQ(keys->front().modulus.size(), 256u);
  EXPECT_TRUE(pgp_verify_detached(bytes(kList), kListSig512, *keys));
  auto binary = pgp_verify_detached(bytes(kList), kListSig256, *keys);
  EXPECT_TRUE(binary) << (binary ? "" : binary.error().message);
}

TEST(ReleaseSignature, ChangedListOtherKeyAndDamagedSignatureAreRefused) {
  auto keys = pgp_read_rsa_keys(kTestKey);
  ASSERT_TRUE(keys);
  std::string changed = kList;
  changed[0] = 'b';
  EXPECT_FALSE(pgp_verify_detached(bytes(changed), kListSig512, *keys));
  // The last byte of the RSA value: the digest still matches its two-byte check, the RSA one fails.
  std::string damaged = kListSig256;
  // XOR with 1 changes the byte whatever its value, so the damage is certain, and the length stays
  // the same.
  damaged.back() = static_cast<char>(damaged.back() ^ 1);
  auto bad = pgp_verify_detached(bytes(kList), damaged, *keys);
  ASSERT_FALSE(bad);
  // The exact message shows which check refused the signature. An error from reading the packet
  // would carry another text and fail here.
  EXPECT_EQ(bad.error().message, "the signature is not made by the release key");
  // A copy of the real key with a single bit of its modulus turned over. Its other fields still
  // agree with the signature, so the refusal must come from the RSA calculation.
  PgpRsaKey other = keys->front();
  other.modulus[100] ^= 0x10;
  EXPECT_FALSE(pgp_verify_detached(bytes(kList), kListSig256, {other}));
  EXPECT_FALSE(pgp_verify_detached(bytes(kList), "", *keys));
  // The first 40 bytes only: the packet announces more than is there, and the reader must report
  // an error instead of reading past the end.
  EXPECT_FALSE(pgp_verify_detached(bytes(kList), kListSig256.substr(0, 40), *keys));
  EXPECT_FALSE(pgp_read_rsa_keys("not a key"));
}

}  // namespace
}  // namespace kestrom::studio
