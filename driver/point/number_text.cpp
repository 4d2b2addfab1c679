#include "number_text.hpp"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

bool allDigits(const std::string& text, std::size_t from) {
  if (from >= text.size()) return false;
  for (std::size_t k = from; k < text.size(); ++k)
    if (text[k] < '0' || text[k] > '9') return false;
  return true;
}

}  // namespace

std::string trimBlanks(const std::string& text) {
  const char* blanks = " \t\r";
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::optional<int> readInteger(const std::string& raw) {
  const std::string text = trimBlanks(raw);
  const std::size_t digitsFrom = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
  if (!allDigits(text, digitsFrom)) return std::nullopt;
  errno = 0;
  const long long value = std::strtoll(text.c_str(), nullptr, 10);
  if (errno == ERANGE || value < INT_MIN || value > INT_MAX) return std::nullopt;
  return static_cast<int>(value);
}

std::optional<std::uint64_t> readUnsigned64(const std::string& raw) {
  const std::string text = trimBlanks(raw);
  if (!allDigits(text, 0)) return std::nullopt;
  errno = 0;
  const unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
  if (errno == ERANGE) return std::nullopt;
  return static_cast<std::uint64_t>(value);
}

std::optional<double> readNumber(const std::string& raw) {
  const std::string text = trimBlanks(raw);
  // Only the characters of decimal and scientific notation: strtod alone would also take
  // hexadecimal numbers, "inf" and "nan".
  if (text.empty() || text.find_first_not_of("0123456789+-.eE") != std::string::npos)
    return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(text.c_str(), &end);
  // strtod flags an underflow (4.9e-324, 1e-400) with ERANGE too, but its value is still the
  // nearest double; only an overflow (infinite) is no number a double holds.
  if (end != text.c_str() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::string exactText(double value) {
  char buffer[40];
  for (int digits = 6; digits <= 17; ++digits) {
    std::snprintf(buffer, sizeof buffer, "%.*g", digits, value);
    if (std::strtod(buffer, nullptr) == value) break;
  }
  return buffer;
}
