// The host's charset, the one the locale names: how code page 865 is shown on the terminal,
// how typed bytes become codes, and how names cross between the host and code page 865.
// UTF-8 and ASCII are handled here; every other charset goes through the C library's iconv,
// with one descriptor per direction opened when the charset is made.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "text.hpp"

namespace kit {

class Charset {
 public:
  // A character of host text that the code page lacks, or bytes that are no character.
  static constexpr int kLacking = -1;
  static constexpr int kInvalid = -2;

  // The charset of a locale's codeset name (as nl_langinfo(CODESET) gives it). UTF-8 and
  // ASCII (the C locale) need no iconv; a name that iconv does not know counts as ASCII.
  explicit Charset(const char* codeset);
  ~Charset();
  Charset(const Charset&) = delete;
  Charset& operator=(const Charset&) = delete;

  static const Charset& utf8();

  bool is_utf8() const { return kind_ == Kind::utf8; }
  bool is_ascii() const { return kind_ == Kind::ascii; }

  // The glyph of a code as the terminal shows it: "?" where the charset lacks it, and in
  // charsets other than UTF-8 also where it takes more than one byte (such glyphs are
  // drawn two columns wide, which would shift the rest of the row).
  std::string_view glyph(Byte code) const {
    return std::string_view(glyph_[code], glyph_len_[code]);
  }

  // Decodes one character of host text at the start of p into a code: the bytes it takes
  // (0 when p holds only the beginning of a character), with code set to the code,
  // kLacking or kInvalid (one byte taken). Bytes below 128 stand for themselves, byte 127
  // included. In UTF-8 this is decode_utf8's reading.
  size_t decode(const Byte* p, size_t n, int& code) const;

  // Host text to code page 865, false when some of it does not convert (bytes that are no
  // character, a character the code page lacks, or a text that would not come back the same).
  bool to_cp865(std::string_view host, std::string& out) const;
  // Code page 865 to host text for names: codes below 128 stay, the others are encoded;
  // false when the charset lacks one.
  bool to_host(std::string_view text, std::string& out) const;

 private:
  enum class Kind { utf8, ascii, iconv };
  void make_tables(void* out_cd);

  Kind kind_ = Kind::ascii;
  void* in_ = nullptr;  // iconv: host charset to UTF-32LE
  char glyph_[256][4] = {};
  unsigned char glyph_len_[256] = {};
  char name_[128][8] = {};  // codes 128..255 in names; name_len_ 0: the charset lacks it
  unsigned char name_len_[128] = {};
};

// The charset the process runs in: UTF-8 until set_host_charset names another.
const Charset& host_charset();
void set_host_charset(const Charset* cs);

}  // namespace kit
