#pragma once
// The JSON mekoru-cli writes, through nlohmann/json: one value's text, and an object on one line
// with its members in the order they were added. Bytes that are not valid UTF-8 (a file name may
// hold any bytes) become U+FFFD, so the document is always valid.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace cli {

using Json = nlohmann::ordered_json;

// value as JSON text, without blanks or line breaks.
std::string JsonText(const Json& value);
// text (UTF-8) as a JSON string literal, quotes included.
std::string JsonString(std::string_view text);
// The same literal appended to out.
void AppendJsonString(std::string& out, std::string_view text);
// An object as {"key": value, "key": value}, on one line.
std::string JsonLine(const Json& object);

// Bytes as lower-case hexadecimal digits, two per byte.
std::string HexBytes(std::string_view bytes);

}  // namespace cli
