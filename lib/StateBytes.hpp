// StateBytes: the plain fields of a saved state, written in one byte order.
//
// A saved population, a checkpoint of a measurement run and a pickled Python model are all
// sequences of these fields: unsigned integers little-endian, doubles by their bit patterns
// (so that every value, -0 and NaN included, comes back exactly), strings and vectors led by
// their lengths. A reader throws StateFormatError when the bytes end early or a length cannot
// be right, never reads past its end, and so survives a truncated or damaged file. The 64-bit
// FNV-1a digest checks a whole file and names a set-up.
//
// A writer keeps its bytes in memory, or hands them on to a StateSink in pieces as it goes, so
// that a large state reaches its file without ever being held whole.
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

// Where a streaming StateWriter hands its bytes: a file, a count, a string.
class StateSink {
 public:
  virtual ~StateSink() = default;
  virtual void put(const char* data, std::size_t size) = 0;
};

class StateWriter {
 public:
  // Keeps the bytes in memory: bytes(), take().
  StateWriter() = default;
  // Hands the bytes on to `sink` whenever a piece of kPiece is full, and the rest at flush().
  explicit StateWriter(StateSink& sink_) : sink(&sink_) { out.reserve(kPiece + 64); }
  static constexpr std::size_t kPiece = std::size_t(1) << 16;

  void u8(std::uint8_t x) {
    out.push_back(static_cast<char>(x));
    spill();
  }
  void u32(std::uint32_t x) {
    char b[4];
    for (int k = 0; k < 4; ++k) b[k] = static_cast<char>(x >> (8 * k));
    out.append(b, 4);
    spill();
  }
  void u64(std::uint64_t x) {
    char b[8];
    for (int k = 0; k < 8; ++k) b[k] = static_cast<char>(x >> (8 * k));
    out.append(b, 8);
    spill();
  }
  void i64(std::int64_t x) { u64(static_cast<std::uint64_t>(x)); }
  void f64(double x) {
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    u64(bits);
  }
  void flag(bool x) { u8(x ? 1 : 0); }
  void raw(const void* data, std::size_t size) {
    if (sink && size >= kPiece) {  // a large run of bytes goes on as it is, never copied
      flush();
      sink->put(static_cast<const char*>(data), size);
      return;
    }
    out.append(static_cast<const char*>(data), size);
    spill();
  }
  void str(const std::string& s) {
    u64(s.size());
    raw(s.data(), s.size());
  }
  void f64s(const std::vector<double>& v) {
    u64(v.size());
    for (double x : v) f64(x);
  }

  // A streaming writer's bytes not yet handed on go to the sink.
  void flush() {
    if (sink && !out.empty()) {
      sink->put(out.data(), out.size());
      out.clear();
    }
  }

  // Of a writer that keeps its bytes. A streaming writer holds one piece and reserves nothing.
  const std::string& bytes() const { return out; }
  std::string take() { return std::move(out); }
  void reserve(std::size_t bytes) {
    if (!sink) out.reserve(bytes);
  }

 private:
  void spill() {
    if (sink && out.size() >= kPiece) flush();
  }
  StateSink* sink = nullptr;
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
