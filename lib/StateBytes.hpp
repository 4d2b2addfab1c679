// StateBytes: the plain fields of a saved state, written in one byte order.
//
// A saved population, a checkpoint of a measurement run and a pickled Python model are all
// sequences of these fields: unsigned integers little-endian, doubles by their bit patterns
// (so that every value, -0 and NaN included, comes back exactly), strings and vectors led by
// their lengths. A reader throws StateFormatError when the bytes end early or a length cannot
// be right, never reads past its end, and so survives a truncated or damaged file. The 64-bit
// FNV-1a digest checks a whole file and names a set-up.
#ifndef STATEBYTES_HPP
#define STATEBYTES_HPP

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

// A state that cannot be read: it ends early, or a length or a code in it is impossible.
class StateFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The 64-bit FNV-1a digest of `size` bytes, continuing from `digest`.
inline std::uint64_t fnv1a64(const void* data, std::size_t size,
                             std::uint64_t digest = 0xcbf29ce484222325ULL) {
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  for (std::size_t k = 0; k < size; ++k) {
    digest ^= bytes[k];
    digest *= 0x100000001b3ULL;
  }
  return digest;
}

class StateWriter {
 public:
  void u8(std::uint8_t x) { out.push_back(static_cast<char>(x)); }
  void u32(std::uint32_t x) {
    for (int b = 0; b < 4; ++b) u8(static_cast<std::uint8_t>(x >> (8 * b)));
  }
  void u64(std::uint64_t x) {
    for (int b = 0; b < 8; ++b) u8(static_cast<std::uint8_t>(x >> (8 * b)));
  }
  void i64(std::int64_t x) { u64(static_cast<std::uint64_t>(x)); }
  void f64(double x) {
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    u64(bits);
  }
  void flag(bool x) { u8(x ? 1 : 0); }
  void raw(const void* data, std::size_t size) { out.append(static_cast<const char*>(data), size); }
  void str(const std::string& s) {
    u64(s.size());
    out += s;
  }
  void f64s(const std::vector<double>& v) {
    u64(v.size());
    for (double x : v) f64(x);
  }

  const std::string& bytes() const { return out; }
  std::string take() { return std::move(out); }
  void reserve(std::size_t bytes) { out.reserve(bytes); }

 private:
  std::string out;
};

class StateReader {
 public:
  StateReader(const char* data, std::size_t size) : at(data), end(data + size) {}
  explicit StateReader(const std::string& bytes) : StateReader(bytes.data(), bytes.size()) {}

  std::uint8_t u8() {
    need(1);
    return static_cast<std::uint8_t>(*at++);
  }
  std::uint32_t u32() {
    need(4);
    std::uint32_t x = 0;
    for (int b = 0; b < 4; ++b) x |= std::uint32_t(static_cast<unsigned char>(*at++)) << (8 * b);
    return x;
  }
  std::uint64_t u64() {
    need(8);
    std::uint64_t x = 0;
    for (int b = 0; b < 8; ++b) x |= std::uint64_t(static_cast<unsigned char>(*at++)) << (8 * b);
    return x;
  }
  std::int64_t i64() { return static_cast<std::int64_t>(u64()); }
  double f64() {
    const std::uint64_t bits = u64();
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
  }
  bool flag() {
    const std::uint8_t x = u8();
    if (x > 1) throw StateFormatError("a flag holds " + std::to_string(x));
    return x == 1;
  }
  void raw(void* data, std::size_t size) {
    need(size);
    std::memcpy(data, at, size);
    at += size;
  }
  std::string str() {
    const std::size_t n = length(1);
    std::string s(at, n);
    at += n;
    return s;
  }
  std::vector<double> f64s() {
    std::vector<double> v(length(8));
    for (double& x : v) x = f64();
    return v;
  }
  // A length of items of `itemBytes` each that the rest of the state can hold.
  std::size_t length(std::size_t itemBytes) {
    const std::uint64_t n = u64();
    if (itemBytes > 0 && n > left() / itemBytes)
      throw StateFormatError("a length of " + std::to_string(n) + " runs past the end");
    return static_cast<std::size_t>(n);
  }

  std::size_t left() const { return static_cast<std::size_t>(end - at); }
  bool atEnd() const { return at == end; }

 private:
  void need(std::size_t n) const {
    if (left() < n) throw StateFormatError("the state ends early");
  }
  const char* at;
  const char* end;
};

#endif
