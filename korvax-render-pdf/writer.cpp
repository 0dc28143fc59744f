// PDF object writer.
#include "korvax-render-pdf/writer.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "korvax-core/zstream.hpp"

namespace kx::pdf {

namespace {

// Indexed by the decimal count after `put_fixed` clamps it to 0..12, so every reachable index has
// an entry.
constexpr double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12};

// Drops trailing zeros after a decimal point (and the point itself when nothing follows),
// a zero integer part before the point, and the sign of a zero. A whole number of ten or
// more digits ends in a point, so readers take it as a real rather than overflow an integer.
void trim_number(std::string& out, std::size_t start) {
  // The point is searched from `start` only, so text already in `out` is never trimmed. Zeros are
  // stripped only when a point exists, so "100" keeps them. For example "-0.000" becomes "-0" and
  // then "0", and "-0.500" becomes "-.5".
  const std::size_t point = out.find('.', start);
  if (point != std::string::npos) {
    while (out.back() == '0') out.pop_back();
    if (out.back() == '.') out.pop_back();
  }
  const bool neg = out[start] == '-';
  const std::size_t digits = start + (neg ? 1 : 0);
  // After trimming, a point-free run of ten or more digits (the sign not counted) gets a trailing
  // point, so "1234567890" is written as "1234567890.".
  if (out.find('.', start) == std::string::npos && out.size() - digits >= 10) {
    out += '.';
    return;
  }
  if (out.size() > digits + 1 && out[digits] == '0' && out[digits + 1] == '.') out.erase(digits, 1);
  if (out.size() == digits + 1 && out[digits] == '0' && neg) out.erase(start, 1);
}

// FNV-1a over the bytes with a caller-chosen starting value. Each char goes through unsigned char
// so high bytes are not sign-extended before the xor.
std::uint64_t fnv1a(std::string_view s, std::uint64_t h) {
  for (const char c : s) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ull;
  }
  return h;
}

// Always 16 uppercase, zero-padded hex digits. The 17th byte of `buf` holds snprintf's terminator.
void put_hex64(std::string& out, std::uint64_t v) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llX", static_cast<unsigned long long>(v));
  out += buf;
}

}  // namespace

void put_fixed(std::string& out, double v, int decimals) {
  if (!std::isfinite(v)) {
    out += '0';
    return;
  }
  decimals = decimals < 0 ? 0 : (decimals > 12 ? 12 : decimals);
  const double scaled = v * kPow10[decimals];
  // The fast path keeps `scaled` well inside `long long` and the integer part below ten digits, so
  // the long-integer point rule of `trim_number` is never needed here.
  if (std::fabs(scaled) < 4.0e15 && std::fabs(v) < 1.0e9) {
    // Integer digits of the rounded scaled value, the point inserted `decimals` from the end.
    long long n = std::llround(scaled);
    // A value that rounds to zero, negative or not, prints as "0", never "-0".
    if (n == 0) {
      out += '0';
      return;
    }
    if (n < 0) {
      out += '-';
      n = -n;
    }
    char buf[24];
    int len = 0;
    while (n > 0) {
      buf[len++] = static_cast<char>('0' + n % 10);
      n /= 10;
    }
    // Example: v = 0.25 with 3 decimals gives n = 250, stored reversed as "052". `skip` becomes 1
    // and `frac` 2. No integer digits are written, then ".25". With v = 0.05 and 2 decimals, n =
    // 5, and the padding loop adds one '0' to give ".05".
    int skip = 0;  // trailing fractional zeros
    while (skip < decimals && buf[skip] == '0') ++skip;
    const int frac = decimals - skip;
    for (int i = len - 1; i >= decimals; --i) out += buf[i];
    if (frac > 0) {
      out += '.';
      for (int i = decimals - 1; i >= len; --i) out += '0';
      for (int i = std::min(len, decimals) - 1; i >= skip; --i) out += buf[i];
    }
    return;
  }
  // Large values go through to_chars with exactly `decimals` digits, then `trim_number`. The
  // buffer has room for the 309 integer digits of the largest double plus sign, point and 12
  // decimals.
  char buf[340];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  const std::size_t start = out.size();
  out.append(buf, r.ptr);
  trim_number(out, start);
}

// With no precision given, to_chars writes the shortest round-trip form. `trim_number` then turns
// "0.5" into ".5" and "-0" into "0".
void put_float(std::string& out, float v) {
  if (!std::isfinite(v)) {
    out += '0';
    return;
  }
  char buf[80];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  const std::size_t start = out.size();
  out.append(buf, r.ptr);
  trim_number(out, start);
}

std::u16string utf16_of(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    char32_t cp = 0xFFFD;
    std::size_t len = 1;
    if (c < 0x80) {
      cp = c;
    } else if (c >= 0xC2 && c <= 0xF4) {
      len = c < 0xE0 ? 2 : (c < 0xF0 ? 3 : 4);
      char32_t v = c & (len == 2 ? 0x1F : (len == 3 ? 0x0F : 0x07));
      // The length check comes before any continuation byte is read, so a truncated sequence at
      // the end never reads past `s`.
      bool ok = i + len <= s.size();
      for (std::size_t k = 1; ok && k < len; ++k) {
        const auto t = static_cast<unsigned char>(s[i + k]);
        ok = (t & 0xC0) == 0x80;
        v = (v << 6) | (t & 0x3F);
      }
      const char32_t min = len == 2 ? 0x80 : (len == 3 ? 0x800 : 0x10000);
      if (ok && v >= min && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) {
        cp = v;
      } else {
        // On failure only the lead byte is consumed, so the following bytes are decoded afresh.
        // For example "\xE2(" gives U+FFFD then '('.
        len = 1;
      }
    }
    i += len;
    // Example: U+1F600 minus 0x10000 is 0xF600, giving the high unit 0xD83D and the low unit
    // 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

void put_utf16_hex(std::string& out, const std::u16string& units) {
  static const char* const hex = "0123456789ABCDEF";
  for (const char16_t u : units) {
    for (int shift = 12; shift >= 0; shift -= 4) out += hex[(u >> shift) & 0xF];
  }
}

std::string text_string(std::string_view utf8) {
  bool printable = true;
  // Bytes at or above 0x80 fail this test whether char is signed or not. An empty string is
  // printable and yields "()".
  for (const char c : utf8) printable = printable && c >= 0x20 && c < 0x7F;
  std::string out;
  if (printable) {
    out += '(';
    for (const char c : utf8) {
      // Parentheses and backslash are escaped. Every other printable byte is copied as is.
      if (c == '(' || c == ')' || c == '\\') out += '\\';
      out += c;
    }
    out += ')';
    return out;
  }
  // Example: "é" becomes "<FEFF00E9>".
  out += "<FEFF";
  put_utf16_hex(out, utf16_of(utf8));
  out += '>';
  return out;
}

Bytes deflate_bytes(std::string_view data) {
  return zstream::deflate_pieces({reinterpret_cast<const std::uint8_t*>(data.data()), data.size()},
                                 zstream::Content::Any);
}

Writer::Writer() {
  // The comment line of high bytes marks the file as binary for transfer programs.
  out_ = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
}

// Object numbers start at 1 because xref entry 0 is the free-list head. The slot stays 0 until
// `object` or `stream` records an offset.
std::uint32_t Writer::reserve() {
  offsets_.push_back(0);
  return static_cast<std::uint32_t>(offsets_.size());
}

std::string Writer::ref(std::uint32_t id) { return std::to_string(id) + " 0 R"; }

void Writer::object(std::uint32_t id, std::string_view body) {
  // `at` throws std::out_of_range for an id that was never reserved, including 0, whose `id - 1`
  // wraps around. Writing an id twice keeps the later offset.
  offsets_.at(id - 1) = out_.size();
  out_ += std::to_string(id);
  out_ += " 0 obj\n";
  out_ += body;
  out_ += "\nendobj\n";
}

void Writer::stream(std::uint32_t id, std::string_view dict, std::string_view data, bool compress) {
  // `packed` outlives `body`, which may point into it, until the bytes are appended. /Length
  // counts the stored (compressed) bytes, not the newline before "endstream".
  Bytes packed;
  if (compress) packed = deflate_bytes(data);
  const std::string_view body =
      compress ? std::string_view(reinterpret_cast<const char*>(packed.data()), packed.size()) : data;
  offsets_.at(id - 1) = out_.size();
  out_ += std::to_string(id);
  out_ += " 0 obj\n<<";
  out_ += dict;
  out_ += " /Length ";
  out_ += std::to_string(body.size());
  if (compress) out_ += " /Filter /FlateDecode";
  out_ += " >>\nstream\n";
  out_ += body;
  out_ += "\nendstream\nendobj\n";
}

std::string Writer::finish(std::uint32_t root, std::uint32_t info) {
  // The file identifier is a hash of the body, so equal documents get equal identifiers.
  std::string id;
  // The hash runs before the xref is appended, so it covers the header and the objects only. The
  // two seeds give 32 hex digits, used for both /ID entries.
  put_hex64(id, fnv1a(out_, 0xcbf29ce484222325ull));
  put_hex64(id, fnv1a(out_, 0x84222325cbf29ce4ull));
  const std::size_t xref = out_.size();
  // /Size and the subsection count include object 0. Each entry is exactly 20 bytes: a ten-digit
  // offset, the generation, the type and CR LF.
  out_ += "xref\n0 " + std::to_string(offsets_.size() + 1) + "\n0000000000 65535 f\r\n";
  char line[24];
  for (const std::uint64_t off : offsets_) {
    std::snprintf(line, sizeof line, "%010llu 00000 n\r\n", static_cast<unsigned long long>(off));
    out_ += line;
  }
  out_ += "trailer\n<< /Size " + std::to_string(offsets_.size() + 1) + " /Root " + ref(root);
  // An `info` of 0 means no /Info entry.
  if (info != 0) out_ += " /Info " + ref(info);
  out_ += " /ID [<" + id + "> <" + id + ">] >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  // The buffer is moved out, so `finish` is the last call on a Writer.
  return std::move(out_);
}

}  // namespace kx::pdf
