#include "escape.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace {

const char kHexDigits[] = "0123456789abcdef";

void append_hex_byte(std::string& out, unsigned char byte) {
  out += kHexDigits[byte >> 4];
  out += kHexDigits[byte & 0xf];
}

int hex_value(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  return -1;
}

bool is_printable_ascii(unsigned char byte) { return byte >= 0x20 && byte < 0x7f; }

void append_escaped_byte(std::string& out, unsigned char byte) {
  switch (byte) {
    case '\\':
      out += "\\\\";
      break;
    case '\t':
      out += "\\t";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\n':
      out += "\\n";
      break;
    default:
      if (is_printable_ascii(byte)) {
        out += static_cast<char>(byte);
      } else {
        out += "\\x";
        append_hex_byte(out, byte);
      }
  }
}

// UTF-8 as RFC 3629 has it: no overlong forms, no surrogates, nothing past
// U+10FFFF. A lead byte begins a sequence of two to four bytes.
bool is_lead(unsigned char byte) { return byte >= 0xc2 && byte <= 0xf4; }
std::size_t sequence_length(unsigned char lead) { return lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : 2; }

// Whether `byte` may stand at `position` (1 to 3) of a sequence begun by
// `lead`; the second byte's range is narrower after some leads.
bool continues(unsigned char lead, std::size_t position, unsigned char byte) {
  unsigned char low = 0x80, high = 0xbf;
  if (position == 1) {
    low = lead == 0xe0 ? 0xa0 : lead == 0xf0 ? 0x90 : 0x80;
    high = lead == 0xed ? 0x9f : lead == 0xf4 ? 0x8f : 0xbf;
  }
  return byte >= low && byte <= high;
}

// How many bytes at the front of `bytes` go as UTF-8 allows, at least one:
// the whole of a valid sequence, or the part of an invalid one that one
// U+FFFD stands for (Unicode's "maximal subpart").
std::size_t utf8_prefix(std::string_view bytes) {
  auto lead = static_cast<unsigned char>(bytes[0]);
  if (!is_lead(lead)) return 1;
  std::size_t taken = 1;
  while (taken < sequence_length(lead) && taken < bytes.size() &&
         continues(lead, taken, static_cast<unsigned char>(bytes[taken])))
    ++taken;
  return taken;
}

// The length of the valid UTF-8 sequence of two to four bytes at the front
// of `bytes`, with its code point; 0 where there is none.
std::size_t utf8_sequence(std::string_view bytes, char32_t& code_point) {
  auto lead = static_cast<unsigned char>(bytes[0]);
  if (!is_lead(lead)) return 0;
  std::size_t length = sequence_length(lead);
  if (utf8_prefix(bytes) != length) return 0;
  code_point = lead & (0x7f >> length);
  for (std::size_t i = 1; i < length; ++i)
    code_point = code_point << 6 | (static_cast<unsigned char>(bytes[i]) & 0x3f);
  return length;
}

void append_json_escape(std::string& out, char32_t unit) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHexDigits[(unit >> shift) & 0xf];
}

// A code point as JSON escapes it: \uXXXX, or two of them (a surrogate
// pair) past U+FFFF.
void append_json_code_point(std::string& out, char32_t code_point) {
  if (code_point <= 0xffff) {
    append_json_escape(out, code_point);
    return;
  }
  code_point -= 0x10000;
  append_json_escape(out, 0xd800 + (code_point >> 10));
  append_json_escape(out, 0xdc00 + (code_point & 0x3ff));
}

// Characters that a terminal or a notification acts on rather than shows,
// and those it shows as nothing, which could hide text (a whole ASCII
// string in tag characters) or make two texts that look the same differ:
// the format characters Unicode says to ignore where they cannot be shown.
struct CodePointRange {
  char32_t first, last;
};
const CodePointRange kHiddenOrDriving[] = {
    {0x0080, 0x009f},    // C1 controls
    {0x00ad, 0x00ad},    // soft hyphen
    {0x061c, 0x061c},    // Arabic letter mark
    {0x180e, 0x180e},    // Mongolian vowel separator
    {0x200b, 0x200f},    // zero width space, non-joiner, joiner; bidirectional marks
    {0x2028, 0x202e},    // line, paragraph; bidirectional embeddings and overrides
    {0x2060, 0x206f},    // word joiner, invisible operators, bidirectional isolates
    {0xfeff, 0xfeff},    // zero width no-break space (byte order mark)
    {0xfff9, 0xfffb},    // interlinear annotation
    {0x1bca0, 0x1bca3},  // shorthand format controls
    {0x1d173, 0x1d17a},  // musical symbol format controls
    {0xe0000, 0xe007f},  // tags
};

// The table is in order, so most text is told apart by its first rows.
bool hides_or_drives_the_display(char32_t c) {
  for (const CodePointRange& range : kHiddenOrDriving) {
    if (c < range.first) return false;
    if (c <= range.last) return true;
  }
  return false;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xc0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xe0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | c >> 18);
    out += static_cast<char>(0x80 | (c >> 12 & 0x3f));
    out += static_cast<char>(0x80 | (c >> 6 & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  }
}

// A code page of a byte a character as a value, so that one can be made
// from another: the characters of bytes 0x80 to 0xFF, 0 where it defines
// none.
struct Table {
  char32_t upper[128];
};

// ISO 8859-1: every byte its own code point (0x80 to 0x9F the C1 controls).
Table latin1_table() {
  Table table{};
  for (char32_t i = 0; i < 128; ++i) table.upper[i] = 0x80 + i;
  return table;
}

// Windows-1252: Latin-1 but for 0x80 to 0x9F, of which five (0) are
// undefined.
Table cp1252_table() {
  const char32_t low[32] = {0x20ac, 0,      0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021,
                            0x02c6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017d, 0,
                            0,      0x2018, 0x2019, 0x201c, 0x201d, 0x2022, 0x2013, 0x2014,
                            0x02dc, 0x2122, 0x0161, 0x203a, 0x0153, 0,      0x017e, 0x0178};
  Table table = latin1_table();
  std::copy(std::begin(low), std::end(low), table.upper);
  return table;
}

const Table kLatin1 = latin1_table();
const Table kCp1252 = cp1252_table();

CodePageCharacter read_latin1(std::string_view bytes) {
  return {1, kLatin1.upper[static_cast<unsigned char>(bytes[0]) - 0x80]};
}

CodePageCharacter read_cp1252(std::string_view bytes) {
  return {1, kCp1252.upper[static_cast<unsigned char>(bytes[0]) - 0x80]};
}

// Bytes that show as themselves in every mode: printable ASCII but the
// backslash, which doubles.
bool shows_as_itself(unsigned char byte) { return is_printable_ascii(byte) && byte != '\\'; }

// Eight bytes at once: whether every one is printable ASCII and none is
// `also` (a byte that must be escaped, though printable) or a backslash.
// Exact, by the usual word tests: a byte below 0x20, above 0x7e, or equal
// to one of the two sets its lane's high bit.
bool eight_stand_as_themselves(const char* at, unsigned char also) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u, kHighs = 0x8080808080808080u;
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  auto has_below = [&](std::uint64_t w, std::uint64_t n) { return (w - kOnes * n) & ~w & kHighs; };
  std::uint64_t above = ((word + kOnes * (127 - 0x7e)) | word) & kHighs;
  return (has_below(word, 0x20) | above | has_below(word ^ (kOnes * '\\'), 1) |
          has_below(word ^ (kOnes * also), 1)) == 0;
}

// How many bytes at the front are printable ASCII, neither `also` nor a
// backslash: eight at a time while they are, then one at a time.
std::size_t ascii_run(std::string_view bytes, unsigned char also) {
  std::size_t length = 0;
  while (length + 8 <= bytes.size() && eight_stand_as_themselves(bytes.data() + length, also))
    length += 8;
  while (length < bytes.size()) {
    auto byte = static_cast<unsigned char>(bytes[length]);
    if (!shows_as_itself(byte) || byte == also) break;
    ++length;
  }
  return length;
}

// How many bytes at the front of `bytes` show as themselves: a run that is
// copied in one step, since most text is made of them.
std::size_t plain_run(std::string_view bytes) { return ascii_run(bytes, '\\'); }

// Appends how the unit at the front of `bytes` shows (a byte that does not
// show as itself, a code page's character or a UTF-8 sequence), and returns
// its length: a code page's character in UTF-8, valid UTF-8 as it is where
// asked, else each of its bytes escaped (the first alone, where a code page
// reads no character there).
std::size_t append_shown_unit(std::string& out, std::string_view bytes, TextMode mode,
                              CodePageReader read) {
  auto lead = static_cast<unsigned char>(bytes[0]);
  if (read != nullptr) {
    CodePageCharacter c = lead < 0x80 ? CodePageCharacter{1, 0} : read(bytes);
    if (c.code_point != 0 && !hides_or_drives_the_display(c.code_point)) {
      append_utf8(out, c.code_point);
      return c.length;
    }
    append_escaped_byte(out, lead);
    return 1;
  }
  char32_t code_point = 0;
  std::size_t length = mode == TextMode::Utf8 ? utf8_sequence(bytes, code_point) : 0;
  if (length > 0 && !hides_or_drives_the_display(code_point)) {
    out.append(bytes.data(), length);
    return length;
  }
  length = std::max<std::size_t>(length, 1);
  for (std::size_t i = 0; i < length; ++i)
    append_escaped_byte(out, static_cast<unsigned char>(bytes[i]));
  return length;
}

}  // namespace

CodePageReader code_page_of(TextMode mode) {
  switch (mode) {
    case TextMode::Latin1:
      return read_latin1;
    case TextMode::Cp1252:
      return read_cp1252;
    case TextMode::Ansi:
      return system_code_page();
    default:
      return nullptr;
  }
}

std::string escape_bytes(std::string_view bytes, TextMode mode) {
  std::string out;
  out.reserve(bytes.size());
  append_escaped_bytes(out, bytes, mode);
  return out;
}

void append_escaped_bytes(std::string& out, std::string_view bytes, TextMode mode) {
  CodePageReader read = code_page_of(mode);
  while (!bytes.empty()) {
    std::size_t plain = plain_run(bytes);
    out.append(bytes.data(), plain);
    bytes.remove_prefix(plain);
    if (!bytes.empty()) bytes.remove_prefix(append_shown_unit(out, bytes, mode, read));
  }
}

std::string notice_text(std::string_view bytes, TextMode mode) {
  std::string out;
  append_notice_text(out, bytes, mode);
  return out;
}

void append_notice_text(std::string& out, std::string_view bytes, TextMode mode) {
  std::size_t start = 0;
  for (std::size_t at = 0; at <= bytes.size(); ++at) {
    if (at < bytes.size() && bytes[at] != '\n' && bytes[at] != '\t') continue;
    std::size_t end = at;
    if (at < bytes.size() && bytes[at] == '\n' && end > start && bytes[end - 1] == '\r') --end;
    append_escaped_bytes(out, bytes.substr(start, end - start), mode);
    if (at < bytes.size()) out += bytes[at] == '\n' ? "\n" : "    ";
    start = at + 1;
  }
}

namespace {

// The length of the unit of shown text that starts at `at`: an escape, a
// whole UTF-8 character (shown text holds only valid ones), or a byte.
std::size_t shown_unit_length(std::string_view shown, std::size_t at) {
  auto lead = static_cast<unsigned char>(shown[at]);
  if (lead == '\\') return at + 1 < shown.size() && shown[at + 1] == 'x' ? 4 : 2;
  if (lead >= 0xf0) return 4;
  if (lead >= 0xe0) return 3;
  if (lead >= 0xc0) return 2;
  return 1;
}

}  // namespace

std::string cut_shown_text(std::string_view shown, std::size_t most) {
  if (shown.size() <= most) return std::string(shown);
  std::size_t mark_size = sizeof kCutMark - 1;
  std::size_t room = most > mark_size ? most - mark_size : 0;
  return std::string(shown.substr(0, shown_beginning(shown, room))) + kCutMark;
}

std::size_t shown_beginning(std::string_view shown, std::size_t most) {
  std::size_t end = 0;
  while (end < shown.size() && end + shown_unit_length(shown, end) <= most)
    end += shown_unit_length(shown, end);
  return end;
}

std::optional<std::string> unescape_bytes(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte != '\\') {
      // Bytes beyond ASCII stand for themselves in UTF-8 text.
      if (!is_printable_ascii(byte) && byte < 0x80) return std::nullopt;
      out += text[i];
      continue;
    }
    if (++i == text.size()) return std::nullopt;
    switch (text[i]) {
      case '\\':
        out += '\\';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      case 'n':
        out += '\n';
        break;
      case 'x': {
        if (text.size() - i < 3) return std::nullopt;
        int high = hex_value(text[i + 1]);
        int low = hex_value(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return out;
}

namespace {

// How many bytes at the front stand as themselves in a JSON string:
// printable ASCII but the quote and the backslash.
std::size_t json_plain_run(std::string_view bytes) { return ascii_run(bytes, '"'); }

// Appends the JSON escape of the character at the front of `bytes`, which
// does not stand as itself, and returns the bytes it took.
std::size_t append_json_character(std::string& out, std::string_view bytes, CodePageReader read) {
  auto byte = static_cast<unsigned char>(bytes[0]);
  if (byte == '"' || byte == '\\') {
    out += '\\';
    out += static_cast<char>(byte);
    return 1;
  }
  if (byte < 0x80) {
    append_json_code_point(out, byte);
    return 1;
  }
  if (read != nullptr) {
    CodePageCharacter c = read(bytes);
    append_json_code_point(out, c.code_point != 0 ? c.code_point : 0xfffd);
    return c.code_point != 0 ? c.length : 1;
  }
  char32_t code_point = 0;
  std::size_t length = utf8_sequence(bytes, code_point);
  if (length == 0) {
    code_point = 0xfffd;
    length = utf8_prefix(bytes);
  }
  append_json_code_point(out, code_point);
  return length;
}

}  // namespace

void append_json_string(std::string& out, std::string_view bytes, TextMode mode) {
  CodePageReader read = code_page_of(mode);
  out += '"';
  while (!bytes.empty()) {
    std::size_t plain = json_plain_run(bytes);
    out.append(bytes.data(), plain);
    bytes.remove_prefix(plain);
    if (!bytes.empty()) bytes.remove_prefix(append_json_character(out, bytes, read));
  }
  out += '"';
}

std::string json_string(std::string_view bytes, TextMode mode) {
  std::string out;
  append_json_string(out, bytes, mode);
  return out;
}

void append_base64(std::string& out, std::string_view bytes) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::size_t start = out.size();
  out.resize(start + (bytes.size() + 2) / 3 * 4);
  char* at = &out[start];
  auto byte = [&](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i]));
  };
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t group = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
    *at++ = kAlphabet[group >> 18];
    *at++ = kAlphabet[(group >> 12) & 63];
    *at++ = kAlphabet[(group >> 6) & 63];
    *at++ = kAlphabet[group & 63];
  }
  if (i < bytes.size()) {
    bool two = i + 1 < bytes.size();
    std::uint32_t group = byte(i) << 16 | (two ? byte(i + 1) << 8 : 0);
    *at++ = kAlphabet[group >> 18];
    *at++ = kAlphabet[(group >> 12) & 63];
    *at++ = two ? kAlphabet[(group >> 6) & 63] : '=';
    *at++ = '=';
  }
}

std::string base64(std::string_view bytes) {
  std::string out;
  append_base64(out, bytes);
  return out;
}
