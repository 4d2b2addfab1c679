// Strict reading of numbers typed by a user (answers and option values), and the shortest text
// that gives a double back exactly, for messages that must not round a value into a wrong claim
// ("1.0000001 is above 1", not "1 is above 1").
#ifndef NUMBER_TEXT_HPP
#define NUMBER_TEXT_HPP

#include <cstdint>
#include <optional>
#include <string>

// The text without leading and trailing blanks (spaces, tabs, carriage returns).
std::string trimBlanks(const std::string& text);

// The whole text (blanks around it allowed) as a decimal integer within the int range.
std::optional<int> readInteger(const std::string& text);

// The whole text as a non-negative decimal integer that fits 64 bits.
std::optional<std::uint64_t> readUnsigned64(const std::string& text);

// The whole text as a finite number (decimal or scientific notation, no hexadecimal). A number
// too small for a double reads as the nearest one (4.9e-324 as itself, 1e-400 as 0); one too
// large is refused.
std::optional<double> readNumber(const std::string& text);

// The shortest decimal text that reads back as exactly `value`.
std::string exactText(double value);

#endif
