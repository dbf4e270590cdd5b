// Steam's two key-value formats. The binary one of shortcuts.vdf: items of a
// type byte, a NUL-terminated key and a value (a map of further items ended
// by 0x08, a NUL-terminated text, or a little-endian number), read into a
// tree that keeps every item's own bytes, so that a file written back from
// it is the file read, byte for byte. The text one of loginusers.vdf
// ("key" "value" and "key" { ... }), read only. What the items mean is
// tasks/steam.h's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum KvType : uint8_t {
  KvMap = 0x00,
  KvText = 0x01,
  KvInt32 = 0x02,
  KvFloat32 = 0x03,
  KvPointer = 0x04,
  KvColour = 0x06,
  KvUint64 = 0x07,
  KvEnd = 0x08,  // ends a map
  KvInt64 = 0x0A,
};

struct KvItem {
  uint8_t type = KvMap;
  std::string key;
  std::string value;          // a text without its NUL, or a number's little-endian bytes
  std::vector<KvItem> items;  // a map's, in file order
};

// Deeper maps than Steam ever writes, and larger files, do not parse.
inline constexpr size_t kKvMaxDepth = 32;
inline constexpr size_t kKvMaxBytes = size_t{64} << 20;

// The items of a whole file: a map's body, ended by its 0x08 and nothing
// after it. False, with the reason, for anything else (a type byte of no
// known size, a text or key without its NUL, a map not ended, too deep).
bool parseBinaryKv(std::string_view bytes, std::vector<KvItem>& items, std::string& why);
std::string writeBinaryKv(const std::vector<KvItem>& items);

KvItem kvText(std::string key, std::string_view value);
KvItem kvInt32(std::string key, int32_t value);
KvItem kvMap(std::string key);
// The first item with this key, compared without regard to ASCII case
// (Steam has written both "AppName" and "appname"); null for none.
const KvItem* kvFind(const std::vector<KvItem>& items, std::string_view key);
KvItem* kvFind(std::vector<KvItem>& items, std::string_view key);
// A 32-bit number item's value; 0 for an item of another type.
int32_t kvInt32Value(const KvItem& item);

// The text format: quoted or bare tokens, braces, // comments; conditions
// in brackets after a value are skipped. Escapes \" \\ \n \t in quotes.
struct TextKv {
  std::string key;
  std::string value;
  bool isMap = false;
  std::vector<TextKv> items;
};
bool parseTextKv(std::string_view text, std::vector<TextKv>& items);
const TextKv* textKvFind(const std::vector<TextKv>& items, std::string_view key);
